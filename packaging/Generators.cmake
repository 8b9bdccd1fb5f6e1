# SPDX-License-Identifier: MIT
#
# Read by cpack for each package it makes: installs the build tree's components that
# CPACK_CHOOCHOO_<generator>_COMPONENTS names, all into the one package.
if(CPACK_INSTALL_CMAKE_PROJECTS AND DEFINED CPACK_CHOOCHOO_${CPACK_GENERATOR}_COMPONENTS)
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build_dir)
  set(CPACK_INSTALL_CMAKE_PROJECTS "")
  foreach(component IN LISTS CPACK_CHOOCHOO_${CPACK_GENERATOR}_COMPONENTS)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${build_dir} choochoo ${component} /)
  endforeach()
endif()
