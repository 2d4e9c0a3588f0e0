# Install step: removes the .comment section from the installed programs
# (KESTRALE_PROGRAMS, relative to the prefix) with KESTRALE_OBJCOPY.
foreach(program IN LISTS KESTRALE_PROGRAMS)
  set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${program}")
  if(EXISTS "${path}")
    execute_process(COMMAND "${KESTRALE_OBJCOPY}" --remove-section=.comment "${path}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
