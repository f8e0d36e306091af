#pragma once
// Every key the program keeps between runs, in one place.

namespace trellmar::settings {
// Read values under remote control, as the technician left it.
inline constexpr char ReadValues[] = "remote/readValues";
// The folder last used for step-test files.
inline constexpr char StepTestFolder[] = "stepTest/folder";
// The folder a record file was last saved to: where a recording goes when the recovery folder
// cannot take it.
inline constexpr char RecordFolder[] = "files/recordFolder";
// Recordings kept in the recovery folder when the program last ended, to be announced.
inline constexpr char RecoveredFiles[] = "recovered/files";
// Who and where, for the commissioning record: typed once, offered again next time.
inline constexpr char RecordTag[] = "record/tag";
inline constexpr char RecordSite[] = "record/site";
inline constexpr char RecordTechnician[] = "record/technician";
// Where each window was left, by its name ("windows/frmMain").
inline constexpr char WindowPlaces[] = "windows/";
// The port the controller last answered on: tried first when the system's ports are searched.
inline constexpr char LastPort[] = "link/lastPort";
// The folder each window's file dialogs last used, by the window's name.
inline constexpr char DialogFolders[] = "folders/";
} // namespace trellmar::settings
