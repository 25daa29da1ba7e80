# What a desktop system expects beside the program: AppStream metadata, a manual page and a
# bash completion, installed by every `cmake --install`. With QUILLFERN_DEBIAN_PACKAGE the
# install also carries the Debian documents, and the package's control file is written for
# scripts/package, which builds the .deb.

option(QUILLFERN_DEBIAN_PACKAGE "Install the Debian package's documents and write its control file" OFF)

# The desktop entry, the AppStream component and the window's desktop file name share this id.
set(QUILLFERN_APP_ID "com.morvellan.Quillfern")
# Date of the release named by the project version; AppStream and the changelog show it with
# the notes in metainfo.xml.in and debian/changelog.in, which change with each version.
set(QUILLFERN_RELEASE_DATE "2026-12-13")
set(QUILLFERN_MAINTAINER "Morvellan <${QUILLFERN_SUPPORT_EMAIL}>")

set(packaging_src ${CMAKE_CURRENT_LIST_DIR})
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)

configure_file(${packaging_src}/metainfo.xml.in ${packaging_out}/${QUILLFERN_APP_ID}.metainfo.xml @ONLY)
configure_file(${packaging_src}/quillfern.1.in ${packaging_out}/quillfern.1 @ONLY)

# Debian wants manual pages and changelogs compressed with gzip -9, without a time stamp, so the
# same sources always give the same bytes.
find_program(QUILLFERN_GZIP gzip REQUIRED)
function(quillfern_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${QUILLFERN_GZIP} -9nc ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()
quillfern_gzip(${packaging_out}/quillfern.1 ${packaging_out}/quillfern.1.gz)
set(packaging_outputs ${packaging_out}/quillfern.1.gz)

install(FILES ${packaging_out}/${QUILLFERN_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${packaging_out}/quillfern.1.gz DESTINATION share/man/man1)
install(FILES ${packaging_src}/quillfern.bash-completion
  DESTINATION share/bash-completion/completions RENAME quillfern)

if(QUILLFERN_DEBIAN_PACKAGE)
  execute_process(COMMAND date -u -R -d "${QUILLFERN_RELEASE_DATE} 12:00:00"
    OUTPUT_VARIABLE QUILLFERN_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  configure_file(${packaging_src}/debian/changelog.in ${packaging_out}/changelog @ONLY)
  configure_file(${packaging_src}/debian/control.in ${packaging_out}/control @ONLY)
  # A native package (no Debian revision in its version) keeps its changelog as changelog.gz.
  quillfern_gzip(${packaging_out}/changelog ${packaging_out}/changelog.gz)
  list(APPEND packaging_outputs ${packaging_out}/changelog.gz)
  install(FILES ${packaging_src}/debian/copyright ${packaging_out}/changelog.gz
    DESTINATION share/doc/quillfern)
  install(FILES ${packaging_src}/debian/lintian-overrides
    DESTINATION share/lintian/overrides RENAME quillfern)
endif()

add_custom_target(quillfern_packaging ALL DEPENDS ${packaging_outputs})

# Checks the package that scripts/package built last; skipped with the reason when there is none.
if(QUILLFERN_BUILD_TESTS)
  add_test(NAME Package.ContentsAndLinks
    COMMAND ${packaging_src}/check-package --find ${CMAKE_SOURCE_DIR}/build-package ${PROJECT_VERSION})
  set_tests_properties(Package.ContentsAndLinks PROPERTIES SKIP_RETURN_CODE 77)
  add_test(NAME Package.BashCompletion COMMAND ${packaging_src}/test-completion)
  set_tests_properties(Package.BashCompletion PROPERTIES SKIP_RETURN_CODE 77)
endif()
