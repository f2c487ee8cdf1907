# Install layout and the Debian package: `cmake --install build` puts the application and its
# desktop files under the prefix; `cpack -G DEB` in the build folder makes two packages, the
# application and the development backend (a separate tool the application never starts).
include(GNUInstallDirs)

install(TARGETS quillderwaven RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
if(TARGET quillderwaven-devserver)
  install(TARGETS quillderwaven-devserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT devserver)
endif()
add_subdirectory(${CMAKE_SOURCE_DIR}/resources/linux ${CMAKE_BINARY_DIR}/resources/linux)
# The GNOME Shell extension the program reads the place of native Wayland windows from
# (src/platform/origins/GnomeShellWindowOrigins.cpp), one for GNOME Shell 43 and 44 and one for
# 45 and later (put together by src/platform/CMakeLists.txt); GNOME Shell loads system-wide ones
# from here.
install(DIRECTORY ${QW_GNOME_EXTENSION_DIR}/window-origins-shell43@quillderwaven.org
  ${QW_GNOME_EXTENSION_DIR}/window-origins@quillderwaven.org
  DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions COMPONENT app)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillderwaven)
set(CPACK_PACKAGE_VENDOR "QuillderWaven")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "QuillderWaven <${QW_SUPPORT_EMAIL}>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL app devserver)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QW_BUILD_NUMBER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from the binaries; what the program needs at run time that no
# library pulls in is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_APP_PACKAGE_NAME quillderwaven)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION utils)
# The accessibility bus and the SQLite driver, a Qt plug-in loaded by name (the SVG plug-ins come
# with the SVG library the binary links).
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS "at-spi2-core, libqt6sql6-sqlite")
# A Secret Service for the sign-in record and the store's key: any provider, as Debian's own
# Secret Service clients recommend them (the KDE wallet's daemon, not its manager); the emoji of
# the screens' texts, and the browser hand-over of the sign-in page.
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS
  "gnome-keyring | libkf5wallet-bin (>= 5.97) | keepassxc, fonts-noto-color-emoji, xdg-utils")
# CPack indents the lines after the first itself.
set(CPACK_DEBIAN_APP_DESCRIPTION "desktop assistant that rewrites the text you select
QuillderWaven follows the focused text field of the application in
front through the accessibility bus. When you select text, a small
button beside the selection offers your prompt templates; the rewrite
you accept is written back into the field. Works on X11 sessions.")

set(CPACK_DEBIAN_DEVSERVER_PACKAGE_NAME quillderwaven-devserver)
set(CPACK_DEBIAN_DEVSERVER_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_DEVSERVER_DESCRIPTION "local development backend for QuillderWaven
Serves on loopback the backend API, an OpenID Connect provider that
signs you in at once, and analytics sinks, so a default build of
QuillderWaven can be tried on one machine. A fixture with deterministic
answers, not a language model.")

include(CPack)
