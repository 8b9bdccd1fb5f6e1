# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
#
# The web page's tests (label web), in headless Chromium through playwright-core, which the
# build's npm ci installs beside the page's libraries: web/run.mjs starts node --test on
# web/page.test.mjs, or reports itself skipped where the site, playwright-core or Chromium is
# missing. Included by tests/CMakeLists.txt in a WASI build.

find_program(CHOOCHOO_CHROMIUM NAMES chromium chromium-browser
  DOC "The Chromium that the web page's tests run in")
if(NOT CHOOCHOO_CHROMIUM)
  set(CHOOCHOO_CHROMIUM "")
endif()
set(web_out ${CMAKE_CURRENT_BINARY_DIR}/web)
file(MAKE_DIRECTORY ${web_out})
add_test(NAME Web.PageRunsTheModuleInChromium
  COMMAND ${choochoo_test_launcher} ${CMAKE_COMMAND} -E env
    CHOOCHOO_SITE=${CHOOCHOO_WEB_SITE} CHOOCHOO_WEB_BUILD=${PROJECT_BINARY_DIR}/web
    CHOOCHOO_CHROMIUM=${CHOOCHOO_CHROMIUM} CHOOCHOO_WEB_OUT=${web_out}
    GOLDEN=${CMAKE_CURRENT_SOURCE_DIR}/golden/choochoo.out
    ${CHOOCHOO_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/run.mjs)
set_tests_properties(Web.PageRunsTheModuleInChromium PROPERTIES LABELS web
  SKIP_RETURN_CODE 77 TIMEOUT 300)
