# Where `cmake --install` puts the programs and their files, and the Debian
# package `cpack -G DEB` makes of them. The desktop entry, the metainfo and the
# icons share one id, so the desktop matches the window to its entry and icon.
include(GNUInstallDirs)

set(PAIRSIFT_APP_ID io.github.pairsift.Pairsift)

# Debian's man pages and changelogs are compressed, without a time stamp, so
# the package is the same from one build to the next.
find_program(PAIRSIFT_GZIP gzip)
function(pairsift_install_compressed source destination name)
  if(PAIRSIFT_GZIP)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/compressed/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/compressed
      COMMAND ${PAIRSIFT_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/${source} > ${CMAKE_BINARY_DIR}/compressed/${name}.gz
      DEPENDS ${PROJECT_SOURCE_DIR}/${source}
      COMMENT "Compressing ${source}")
    add_custom_target(pairsift_compress_${name} ALL DEPENDS ${CMAKE_BINARY_DIR}/compressed/${name}.gz)
    install(FILES ${CMAKE_BINARY_DIR}/compressed/${name}.gz DESTINATION ${destination})
  else()
    install(FILES ${source} DESTINATION ${destination} RENAME ${name})
  endif()
endfunction()

pairsift_install_compressed(cli/pairsift-cli.1 ${CMAKE_INSTALL_MANDIR}/man1 pairsift-cli.1)
if(PAIRSIFT_BUILD_APP)
  pairsift_install_compressed(app/pairsift.1 ${CMAKE_INSTALL_MANDIR}/man1 pairsift.1)
endif()
# The licence and the release notes, where Debian keeps them for a package
# built from its own sources (a native package: its changelog is changelog.gz).
install(FILES data/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
pairsift_install_compressed(data/debian/changelog ${CMAKE_INSTALL_DOCDIR} changelog)

if(PAIRSIFT_BUILD_APP)
  # Renders the theme PNGs from the painted window icon; only built when asked for.
  add_executable(pairsift_render_icons EXCLUDE_FROM_ALL tools/render_icons.cpp)
  target_link_libraries(pairsift_render_icons PRIVATE pairsift_app)
  install(FILES data/${PAIRSIFT_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES data/${PAIRSIFT_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(DIRECTORY data/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
endif()

set(CPACK_PACKAGE_NAME pairsift)
set(CPACK_PACKAGE_VENDOR "The Pairsift developers")
set(CPACK_PACKAGE_CONTACT "The Pairsift developers <maintainers@users.noreply.c-seed-2528ed44.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find duplicate files and remove the unwanted copies")
set(CPACK_PACKAGE_DESCRIPTION
  "Pairsift finds duplicate files by name, size, contents and date, and deletes,
trashes or moves aside the copies you check. A headless front end,
pairsift-cli, prints the sets of duplicates for scripts and servers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries' packages (Qt, the C++ runtime) are found from the programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(PAIRSIFT_BUILD_APP)
  # Qt finds its display plugins at run time, so no library names them; without
  # one the window cannot open. The painted toolbar badges use Liberation fonts.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation")
endif()
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_GENERATOR DEB)
include(CPack)
