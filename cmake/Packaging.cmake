# What `cmake --install` puts where, and the packages CPack makes from it:
# a Debian package from a Linux build, a ZIP of the 32-bit DLLs from the
# Windows build. CPack takes every install() rule of the project, so whatever
# another directory installs comes along. The one version is the project's.

# The deliverables, without the test fixtures built the same way.
set(orlo_deliverables "")
foreach(pair IN LISTS ORLO_DELIVERABLE_MACROS)
  string(REGEX REPLACE ".*=" "" deliverable ${pair})
  if(TARGET ${deliverable})
    list(APPEND orlo_deliverables ${deliverable})
  endif()
endforeach()

set(CPACK_PACKAGE_NAME orlo-modules)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orlo modules")
set(CPACK_PACKAGE_CONTACT "Orlo modules developers <orlo-modules@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Four synthesizer modules and modhost, a command-line host that renders and draws them")
set(CPACK_STRIP_FILES ON)

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # The DLLs at the top of the archive, each standing alone, with a note for
  # users of the 32-bit host they are made for.
  foreach(deliverable IN LISTS orlo_deliverables)
    install(FILES $<TARGET_FILE:${deliverable}> DESTINATION .)
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README-win32.txt.in ${CMAKE_BINARY_DIR}/packaging/README.txt @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win32)
else()
  foreach(deliverable IN LISTS orlo_deliverables)
    install(FILES $<TARGET_FILE:${deliverable}> DESTINATION ${ORLO_INSTALL_MODULES_DIR})
  endforeach()
  # The example patch, its speech when this machine can make it, and the script that makes it.
  set(examples_dir ${CMAKE_INSTALL_DATADIR}/orlo-modules/examples)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/vocoded_chord.toml DESTINATION ${examples_dir})
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/make_speech.sh DESTINATION ${examples_dir})
  find_program(ESPEAK_NG espeak-ng)
  if(ESPEAK_NG)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/examples/speech.wav
      COMMAND ${PROJECT_SOURCE_DIR}/examples/make_speech.sh ${CMAKE_BINARY_DIR}/examples/speech.wav >/dev/null
      DEPENDS ${PROJECT_SOURCE_DIR}/examples/make_speech.sh
      COMMENT "Speaking the example patch's phrase")
    add_custom_target(example_speech ALL DEPENDS ${CMAKE_BINARY_DIR}/examples/speech.wav)
    install(FILES ${CMAKE_BINARY_DIR}/examples/speech.wav DESTINATION ${examples_dir})
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  # Dependencies from the libraries the programs and modules really link.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "An additive wavetable oscillator, a feedback-delay reverb, a channel vocoder
and a logic combiner, built as loadable modules, with modhost, which loads
them, renders modules and patches to audio files and draws sounds, waveforms
and band layouts as pictures.")
endif()

include(CPack)
