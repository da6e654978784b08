# Where the programs go (GNUInstallDirs) and the Debian packages CPack makes
# from them: shelvane (the window, its desktop entry and icon, the fonts),
# shelvane-cli and shelvane-server (with its systemd unit), each with its man
# page, copyright and changelog; dependencies from dpkg-shlibdeps.
include(GNUInstallDirs)

set(shelvane_packages "")
foreach(program shelvane shelvane-cli shelvane-server)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${program})
    list(APPEND shelvane_packages ${program})
  endif()
endforeach()
if(WIN32 OR NOT shelvane_packages)
  return()
endif()

set(packaging "${CMAKE_SOURCE_DIR}/packaging")
set(shelvane_doc_out "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${shelvane_doc_out}")
string(TIMESTAMP shelvane_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(package ${shelvane_packages})
  # Man pages and the changelog compressed as Debian's policy asks (gzip -9n).
  configure_file("${packaging}/man/${package}.1" "${shelvane_doc_out}/${package}.1" @ONLY)
  configure_file("${packaging}/changelog.in" "${shelvane_doc_out}/${package}/changelog" @ONLY)
  add_custom_command(
    OUTPUT "${shelvane_doc_out}/${package}.1.gz" "${shelvane_doc_out}/${package}/changelog.gz"
    COMMAND gzip -9nkf "${shelvane_doc_out}/${package}.1"
    COMMAND gzip -9nkf "${shelvane_doc_out}/${package}/changelog"
    DEPENDS "${shelvane_doc_out}/${package}.1" "${shelvane_doc_out}/${package}/changelog")
  list(APPEND shelvane_doc_files "${shelvane_doc_out}/${package}.1.gz")
  install(FILES "${shelvane_doc_out}/${package}.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT ${package})
  install(FILES "${packaging}/copyright" "${shelvane_doc_out}/${package}/changelog.gz"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${package})
endforeach()
add_custom_target(shelvane_docs ALL DEPENDS ${shelvane_doc_files})

if(TARGET shelvane)
  install(FILES "${packaging}/shelvane.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT shelvane)
  install(FILES "${packaging}/shelvane.svg"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT shelvane)
endif()
if(TARGET shelvane-server)
  # Debian 12 keeps package units under /lib.
  install(FILES "${packaging}/shelvane-server.service" DESTINATION /lib/systemd/system
          COMPONENT shelvane-server)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME shelvane)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Shelvane developers <shelvane-developers@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${shelvane_packages})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://shelvane.invalid/")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_SHELVANE_PACKAGE_NAME shelvane)
set(CPACK_DEBIAN_SHELVANE-CLI_PACKAGE_NAME shelvane-cli)
set(CPACK_DEBIAN_SHELVANE-SERVER_PACKAGE_NAME shelvane-server)
set(CPACK_DEBIAN_SHELVANE_PACKAGE_SECTION x11)
set(CPACK_COMPONENT_SHELVANE_DESCRIPTION
    "operator's windows of an electronic shelf label network\nThe gateways, the tags of each PAN, the pictures and data sent to them and\nthe logs of what the network reports, on the vendor's USB dongles or on the\nbuilt-in simulator. Holds the fonts that label templates use.")
set(CPACK_COMPONENT_SHELVANE-CLI_DESCRIPTION
    "operator's actions of an electronic shelf label network from a script\nRuns scripts of the operator's actions on the vendor's USB dongles or on the\nbuilt-in simulator and prints what the operator would see; converts pictures\ninto tag images; backs up and restores the state folder.")
set(CPACK_COMPONENT_SHELVANE-SERVER_DESCRIPTION
    "electronic shelf label network over HTTP\nRuns the gateways and tags of the network as a service, with an HTTP API and\na dashboard on loopback, under the system user shelvane with its state in\n/var/lib/shelvane.")
# The window needs a platform plugin (xcb, wayland) besides the libraries.
set(CPACK_DEBIAN_SHELVANE_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_SHELVANE-SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SHELVANE-SERVER_PACKAGE_CONTROL_EXTRA
    "${packaging}/debian/postinst;${packaging}/debian/prerm;${packaging}/debian/postrm")
set(CPACK_DEBIAN_SHELVANE-SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
