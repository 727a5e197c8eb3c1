# Read by cpack once per generator: the Debian package installs under /usr,
# while the archives hold the tree relative to wherever it is unpacked.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
