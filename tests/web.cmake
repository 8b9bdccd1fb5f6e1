# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
#
# The web page's test (label web), in headless Chromium and Firefox through puppeteer-core,
# which the build's npm ci installs beside the page's libraries: web/run.mjs starts node --test
# on web/page.test.mjs in each browser found, or reports itself skipped where the site,
# puppeteer-core or both browsers are missing. Included by tests/CMakeLists.txt in a WASI build.

# Each browser is looked for on PATH as the test starts, so that one installed since configure
# is run too, unless one is given here.
set(CHOOCHOO_CHROMIUM "" CACHE FILEPATH
  "The Chromium that the web page's tests run in (empty: chromium or chromium-browser on PATH)")
set(CHOOCHOO_FIREFOX "" CACHE FILEPATH
  "The Firefox that the web page's tests run in (empty: firefox-esr or firefox on PATH)")
choochoo_test(Web.PageRunsTheModuleInChromiumAndFirefox web
  SETTINGS CHOOCHOO_SITE=${CHOOCHOO_WEB_SITE} CHOOCHOO_WEB_BUILD=${PROJECT_BINARY_DIR}/web
    CHOOCHOO_CHROMIUM=${CHOOCHOO_CHROMIUM} CHOOCHOO_FIREFOX=${CHOOCHOO_FIREFOX}
    CHOOCHOO_WEB_OUT=${CMAKE_CURRENT_BINARY_DIR}/web
  COMMAND ${CHOOCHOO_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/run.mjs)
