# Fails when a folder includes one it may not reach: a lower floor never includes a higher
# one, siblings stay apart, and the simulator knows nothing of the program.
#   cmake -DROOT=<source dir> -P check_floors.cmake
set(allowed_core core)
set(allowed_link core link)
set(allowed_kit core kit)
set(allowed_params core link kit params)
set(allowed_report core link kit report)
# control drives the controller: over the link and the data sides of params and report, with
# no widget and below every window.
set(allowed_control core link params report control)
set(allowed_view core link kit view)
set(allowed_service core link kit service)
set(allowed_app core link kit params report control view service app sim)
set(allowed_sim sim)
set(folders core link kit params report control view service app sim)
set(all_folders ${folders} tests bench fuzz)

set(violations "")
foreach(folder ${folders})
  file(GLOB_RECURSE files ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/.*" "\\1" target "${line}")
      list(FIND all_folders ${target} known)
      list(FIND allowed_${folder} ${target} ok)
      if(known GREATER -1 AND ok EQUAL -1)
        file(RELATIVE_PATH rel ${ROOT} ${file})
        string(APPEND violations "  ${rel}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes that reach above their floor:\n${violations}")
endif()
message(STATUS "Every folder includes only its own floor or below.")
