# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The web page's tests, one a browser engine, through puppeteer-core (the build's npm ci, web/);
# web/page.test.mjs skips where the site, puppeteer-core or its browser is missing.
foreach(engine IN ITEMS Chromium Firefox)
  string(TOUPPER "CHOOCHOO_${engine}" browser)
  string(TOLOWER ${engine} name)
  set(${browser} "" CACHE FILEPATH "The ${engine} the web page's tests run in (empty: on PATH)")
  choochoo_test(Web.PageRunsTheModuleIn${engine} web
    SETTINGS CHOOCHOO_SITE=${CHOOCHOO_WEB_SITE} CHOOCHOO_WEB_BUILD=${PROJECT_BINARY_DIR}/web
      CHOOCHOO_ENGINE=${name} CHOOCHOO_BROWSER=${${browser}}
      CHOOCHOO_WEB_OUT=${CMAKE_CURRENT_BINARY_DIR}/web/${name}
    COMMAND ${CHOOCHOO_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/page.test.mjs)
endforeach()
