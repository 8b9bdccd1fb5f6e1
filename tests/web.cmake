# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
#
# The web page's tests (label web), in headless Chromium and Firefox through puppeteer-core,
# which the build's npm ci installs beside the page's libraries: web/run.mjs starts node --test
# on web/page.test.mjs in each browser found, or reports itself skipped where the site,
# puppeteer-core or both browsers are missing; and web/readme.mjs, the README's figures of the
# page against the site. Included by tests/CMakeLists.txt in a WASI build.

find_program(CHOOCHOO_CHROMIUM NAMES chromium chromium-browser
  DOC "The Chromium that the web page's tests run in")
find_program(CHOOCHOO_FIREFOX NAMES firefox-esr firefox
  DOC "The Firefox that the web page's tests run in")
foreach(browser IN ITEMS CHOOCHOO_CHROMIUM CHOOCHOO_FIREFOX)
  if(NOT ${browser})
    set(${browser} "")
  endif()
endforeach()
set(web_out ${CMAKE_CURRENT_BINARY_DIR}/web)
file(MAKE_DIRECTORY ${web_out})
add_test(NAME Web.PageRunsTheModuleInChromiumAndFirefox
  COMMAND ${choochoo_test_launcher} ${CMAKE_COMMAND} -E env
    CHOOCHOO_SITE=${CHOOCHOO_WEB_SITE} CHOOCHOO_WEB_BUILD=${PROJECT_BINARY_DIR}/web
    CHOOCHOO_CHROMIUM=${CHOOCHOO_CHROMIUM} CHOOCHOO_FIREFOX=${CHOOCHOO_FIREFOX}
    CHOOCHOO_WEB_OUT=${web_out}
    GOLDEN=${CMAKE_CURRENT_SOURCE_DIR}/golden/choochoo.out
    ${CHOOCHOO_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/run.mjs)
set_tests_properties(Web.PageRunsTheModuleInChromiumAndFirefox PROPERTIES LABELS web
  SKIP_RETURN_CODE 77 TIMEOUT 300)

# The README's figures of the page (the module's bytes; the site's files, bytes and gzip -9'd
# bytes) against the site the build made.
add_test(NAME Web.ReadmeSaysTheBuiltSitesFigures
  COMMAND ${choochoo_test_launcher} ${CHOOCHOO_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/readme.mjs
    ${PROJECT_SOURCE_DIR}/README.md ${CHOOCHOO_WEB_SITE})
set_tests_properties(Web.ReadmeSaysTheBuiltSitesFigures PROPERTIES LABELS web
  SKIP_RETURN_CODE 77)
