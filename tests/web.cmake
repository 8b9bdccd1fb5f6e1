# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
#
# The web page's test (label web), in headless Chromium and Firefox through puppeteer-core,
# which the build's npm ci installs beside the page's libraries: web/run.mjs starts node --test
# on web/page.test.mjs in each browser found, or reports itself skipped where the site,
# puppeteer-core or both browsers are missing. Included by tests/CMakeLists.txt in a WASI build.

find_program(CHOOCHOO_CHROMIUM NAMES chromium chromium-browser
  DOC "The Chromium that the web page's tests run in")
find_program(CHOOCHOO_FIREFOX NAMES firefox-esr firefox
  DOC "The Firefox that the web page's tests run in")
foreach(browser IN ITEMS CHOOCHOO_CHROMIUM CHOOCHOO_FIREFOX)
  if(NOT ${browser})
    set(${browser} "")
  endif()
endforeach()
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/web)
choochoo_test(Web.PageRunsTheModuleInChromiumAndFirefox web
  SETTINGS CHOOCHOO_SITE=${CHOOCHOO_WEB_SITE} CHOOCHOO_WEB_BUILD=${PROJECT_BINARY_DIR}/web
    CHOOCHOO_CHROMIUM=${CHOOCHOO_CHROMIUM} CHOOCHOO_FIREFOX=${CHOOCHOO_FIREFOX}
    CHOOCHOO_WEB_OUT=${CMAKE_CURRENT_BINARY_DIR}/web
  COMMAND ${CHOOCHOO_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/run.mjs)
