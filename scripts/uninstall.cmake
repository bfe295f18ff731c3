# make uninstall: removes every file that the last make install (or cmake --install) of this
# build put in place, as its install manifest lists them, then the folders inside PREFIX that
# this leaves empty; PREFIX itself stays. The manifest only has names: a file of the same name
# that something else put there since goes too.
#   cmake -DMANIFEST=BUILD/install_manifest.txt -DPREFIX=DIR -P scripts/uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: ${MANIFEST} is missing (make install writes it)")
endif()
get_filename_component(prefix "${PREFIX}" ABSOLUTE)
file(STRINGS "${MANIFEST}" files)
set(folders "")
foreach(file IN LISTS files)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    file(REMOVE "${file}")
    message(STATUS "Removed: ${file}")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  list(APPEND folders "${folder}")
endforeach()
# A folder emptied here may empty its parent in turn; none outside the prefix is touched.
while(folders)
  list(POP_FRONT folders folder)
  string(FIND "${folder}/" "${prefix}/" at)
  if(at EQUAL 0 AND NOT folder STREQUAL prefix AND IS_DIRECTORY "${folder}")
    file(GLOB left "${folder}/*" "${folder}/.*")
    if(NOT left)
      file(REMOVE_RECURSE "${folder}")
      message(STATUS "Removed: ${folder}/")
      get_filename_component(parent "${folder}" DIRECTORY)
      list(APPEND folders "${parent}")
    endif()
  endif()
endwhile()
file(REMOVE "${MANIFEST}")
