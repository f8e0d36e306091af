#pragma once
// The program's windows open where the technician last left them: each window's place is kept
// by its name when it closes and taken again when it opens, as long as it is still on a screen.

#include <QObject>

class QWidget;

namespace trellmar {

class WindowPlaces : public QObject {
public:
    explicit WindowPlaces(QObject *parent = nullptr);
    ~WindowPlaces() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace trellmar
