# Installation and the Debian package.
#
#   cmake --install build                 program in bin/, manual pages in share/man/,
#                                         documentation and the example configuration
#                                         in share/doc/qorvsift/
#   scripts/make-deb.sh                   the .deb (prefix /usr, with the system files)
#
# QORVSIFT_SYSTEM_FILES adds what only a system-wide installation has: the
# configuration /etc/qorvsift/QORVSIFT.INI (a conffile of the package, its paths
# under /var/lib, /var/spool and /var/log) and those directories.
include(GNUInstallDirs)
option(QORVSIFT_SYSTEM_FILES "install /etc/qorvsift/QORVSIFT.INI and the /var directories" OFF)

set(QORVSIFT_VERSION_TEXT "1.24e")

# --- manual pages, made from the pages of docs/ by lowdown ---
find_program(LOWDOWN lowdown)
set(QORVSIFT_MAN_PAGES
    "docs/command-line.md|qorvsift|1"
    "docs/configuration.md|qorvsift.ini|5")
set(man_outputs)
if(LOWDOWN)
  string(TIMESTAMP man_date "%Y-%m-%d" UTC)  # follows SOURCE_DATE_EPOCH
  foreach(page ${QORVSIFT_MAN_PAGES})
    string(REPLACE "|" ";" page "${page}")
    list(GET page 0 source)
    list(GET page 1 name)
    list(GET page 2 section)
    set(roff ${CMAKE_BINARY_DIR}/man/${name}.${section})
    add_custom_command(
      OUTPUT ${roff} ${roff}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/man-page.sh ${CMAKE_SOURCE_DIR}/${source} ${name}
              ${section} ${QORVSIFT_VERSION_TEXT} ${man_date} > ${roff}
      COMMAND gzip -9 -n -c ${roff} > ${roff}.gz
      DEPENDS ${CMAKE_SOURCE_DIR}/${source} ${CMAKE_SOURCE_DIR}/scripts/man-page.sh
      COMMENT "Manual page ${name}(${section}) from ${source}"
      VERBATIM)
    list(APPEND man_outputs ${roff} ${roff}.gz)
    install(FILES ${roff}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
  add_custom_target(man ALL DEPENDS ${man_outputs})
else()
  message(WARNING "lowdown not found: no manual pages (scripts/setup-deps.sh installs it)")
endif()

# --- the program ---
install(TARGETS qorvsift RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# --- the installer and its setup folder ---
# qorvsift-install copies the program, QORVSIFT.DOC and COPYING from the
# folder it runs from and writes QORVSIFT.INI from the template there, so it
# lives in that folder (lib/qorvsift/setup); bin/qorvsift-install is a link to
# it (the installer finds its folder through the link).
set(QORVSIFT_SETUP_DIR lib/qorvsift/setup)
set(qorvsift_doc ${CMAKE_BINARY_DIR}/setup/QORVSIFT.DOC)
add_custom_command(
  OUTPUT ${qorvsift_doc}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/setup
  COMMAND ${CMAKE_COMMAND} -E cat ${CMAKE_SOURCE_DIR}/docs/command-line.md
          ${CMAKE_SOURCE_DIR}/docs/configuration.md > ${qorvsift_doc}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/command-line.md ${CMAKE_SOURCE_DIR}/docs/configuration.md
  COMMENT "QORVSIFT.DOC from docs/"
  VERBATIM)
add_custom_target(setup_doc ALL DEPENDS ${qorvsift_doc})
if(TARGET qorvsift-install)
  install(TARGETS qorvsift qorvsift-install RUNTIME DESTINATION ${QORVSIFT_SETUP_DIR})
  install(FILES ${qorvsift_doc} COPYING example/QORVSIFT.INI DESTINATION ${QORVSIFT_SETUP_DIR})
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/qorvsift-install\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK ../${QORVSIFT_SETUP_DIR}/qorvsift-install \"\${link}\" SYMBOLIC)
    message(STATUS \"Installing: \${link} -> ../${QORVSIFT_SETUP_DIR}/qorvsift-install\")")
endif()

# --- documentation ---
install(FILES README.md docs/configuration.md docs/command-line.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES example/QORVSIFT.INI DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# --- system files ---
set(system_ini ${CMAKE_BINARY_DIR}/packaging/QORVSIFT.INI)
file(READ ${CMAKE_SOURCE_DIR}/example/QORVSIFT.INI ini_text)
foreach(pair
    "DATABASEPATH=database|DATABASEPATH=/var/lib/qorvsift"
    "EXTRACTPATH=files|EXTRACTPATH=/var/spool/qorvsift/files"
    "EXTRACTBADPATH=files/bad|EXTRACTBADPATH=/var/spool/qorvsift/bad"
    "LOGPATH=logs|LOGPATH=/var/log/qorvsift"
    "LOGSUMPATH=logs|LOGSUMPATH=/var/log/qorvsift")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  string(FIND "${ini_text}" "\n${from}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "example/QORVSIFT.INI has no line ${from}")
  endif()
  string(REPLACE "\n${from}\n" "\n${to}\n" ini_text "${ini_text}")
endforeach()
# The examples in comments, too: relative paths would be taken from /etc/qorvsift.
string(REPLACE ";   files/zip," ";   /var/spool/qorvsift/zip," ini_text "${ini_text}")
string(REPLACE "; FILEPATH=files/forward" "; FILEPATH=/var/spool/qorvsift/forward" ini_text "${ini_text}")
string(REPLACE "; QORVSIFT.INI - configuration of QorvSift\n"
               "; /etc/qorvsift/QORVSIFT.INI - the system-wide configuration of QorvSift\n;\n; The directories below belong to the user that runs qorvsift (for example\n; the user of the mailer and the tosser): chown them to that user.\n"
               ini_text "${ini_text}")
file(WRITE ${system_ini} "${ini_text}")

if(QORVSIFT_SYSTEM_FILES)
  install(FILES ${system_ini} DESTINATION /etc/qorvsift)
  foreach(dir /var/lib/qorvsift /var/spool/qorvsift/files /var/spool/qorvsift/bad /var/log/qorvsift)
    install(DIRECTORY DESTINATION ${dir})
  endforeach()
endif()

# --- the Debian package (cpack -G DEB) ---
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qorvsift)
set(CPACK_PACKAGE_VERSION ${QORVSIFT_VERSION_TEXT})
set(CPACK_PACKAGE_CONTACT "QorvSift authors <qorvsift@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "decodes files out of Fidonet and ZConnect mail")
set(CPACK_PACKAGE_DESCRIPTION
    "QorvSift finds UUENCODE, XXENCODE, BASE64 and BinHex files in Fido packets,\
 stored messages, ZConnect buffers and text mail, keeps their parts in a part\
 database until every part has arrived, writes the joined files and shortens\
 the mail. It logs what it did and keeps statistics.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libncursesw6, libtinfo6")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "binkd, crashmail")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_SOURCE_DIR}/packaging/conffiles;${CMAKE_SOURCE_DIR}/packaging/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
include(CPack)
