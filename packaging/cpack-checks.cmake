# Read by cpack before it makes a package. The Debian package's Depends come
# from dpkg-shlibdeps; without it CPack only warns and makes a package that
# depends on nothing, which installs anywhere and then cannot start.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  find_program(quorvex_dpkg_shlibdeps dpkg-shlibdeps)
  if(NOT quorvex_dpkg_shlibdeps)
    message(FATAL_ERROR "dpkg-shlibdeps was not found: the package's dependencies come from it. "
      "Install the dpkg-dev package (apt-get install dpkg-dev) and package again.")
  endif()
endif()
