# Fails when the program itself (not a module beside it) needs a library that only some units
# use: each such library is loaded and bound at every start, before the first window.
#   cmake -DPROGRAM=<path> -P CheckStartLibraries.cmake
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM "linux+elf")
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL "objdump")
find_program(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND objdump REQUIRED)
file(GET_RUNTIME_DEPENDENCIES EXECUTABLES ${PROGRAM} RESOLVED_DEPENDENCIES_VAR loaded
     UNRESOLVED_DEPENDENCIES_VAR missing)
set(found "")
foreach(library ${loaded} ${missing})
  get_filename_component(name ${library} NAME)
  if(name MATCHES "^lib(Qt6(Multimedia|WebEngine|Charts|PrintSupport|Network|Quick|Qml)|ZXing|curl|crypto|pulse)")
    list(APPEND found ${name})
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "${PROGRAM} loads at start what belongs in a module or a later load: ${found}")
endif()
