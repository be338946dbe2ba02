# `cpack -G DEB` in the build folder makes the Debian package of the viewer.
set(CPACK_PACKAGE_NAME thread-viewer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "thread-viewer")
set(CPACK_PACKAGE_CONTACT "thread-viewer maintainers <maintainers@thread-viewer.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "翎澜浏览器: viewer for the threads of one web forum")
# One line per line of the Description field; Debian's checker wants each within 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Opens the forum's newest thread by itself, steps to the previous and next"
    "thread by number, jumps to a typed thread number, keeps links inside its"
    "one window and sends suggestions to the forum's feedback address. The"
    "forum's address is a constant of the build. Nothing is stored between"
    "runs: no settings, no history, no cookies, no cache.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

# The package names the Debian release that it is built on and for, in its version and so in its
# file name: thread-viewer_1.0.0.0+deb12_amd64.deb on Debian 12, 1.0.0.0+deb13 on Debian 13. The
# later release's build sorts higher, so an upgraded system takes it. Elsewhere the version is the
# project's alone.
cmake_host_system_information(RESULT viewer_distro_id QUERY DISTRIB_ID)
cmake_host_system_information(RESULT viewer_distro_version QUERY DISTRIB_VERSION_ID)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
if(viewer_distro_id STREQUAL "debian" AND viewer_distro_version MATCHES "^[0-9]+$")
  string(APPEND CPACK_DEBIAN_PACKAGE_VERSION "+deb${viewer_distro_version}")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
# Libraries come from dpkg-shlibdeps; the engine's helper process, the CJK font and Qt's Chinese
# translations are not linked, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6webenginecore6-bin, fonts-noto-cjk, qt6-translations-l10n")
# Qt's Wayland platform, for a Wayland session without an X display.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")

include(CPack)
