# Build settings: everything that ties a build to its backend, identity provider and
# analytics accounts. Defaults point at the local development backend on loopback, so a
# default build sends nothing off the machine.
set(QW_DEV_PORT "47615" CACHE STRING "Port of the local development backend")
set(QW_DEV_ORIGIN "http://127.0.0.1:${QW_DEV_PORT}")

set(QW_API_ORIGIN "${QW_DEV_ORIGIN}" CACHE STRING "Scheme and host of the backend API gateway")
set(QW_OIDC_DOMAIN "${QW_DEV_ORIGIN}/oidc" CACHE STRING "Base URL of the OpenID Connect provider")
set(QW_OIDC_CLIENT_ID "quillderwaven-desktop" CACHE STRING "OpenID Connect client id (public client, no secret)")
set(QW_OIDC_CALLBACK_PATH "/callback" CACHE STRING "Path of the loopback redirect")
set(QW_API_IDENTIFIER "quillderwaven-prod-api" CACHE STRING "Audience of the backend API")
set(QW_GA4_HOST "${QW_DEV_ORIGIN}/ga4" CACHE STRING "GA4 Measurement Protocol host")
set(QW_GA4_MEASUREMENT_ID "G-QWDEV00001" CACHE STRING "GA4 measurement id")
set(QW_GA4_API_SECRET "Vd9Kp2QzLw7Hx4Nc_Mr8Tb" CACHE STRING "GA4 Measurement Protocol API secret")
set(QW_POSTHOG_HOST "${QW_DEV_ORIGIN}/posthog" CACHE STRING "PostHog ingestion host")
set(QW_POSTHOG_API_KEY "Tn8qXe2LrW5vBk9GjD3mYc7HsF1pZa6UoQ4tNi0RgV8wKb2" CACHE STRING "PostHog project API key")
set(QW_FIREBASE_HOST "${QW_DEV_ORIGIN}/firebase" CACHE STRING "Firebase endpoints host")
set(QW_FIREBASE_API_KEY "Rk4TwQm8Lc2VxJ7pHs9Bd3NfY6gZe1UaC5oMt0v" CACHE STRING "Firebase API key")
set(QW_FIREBASE_PROJECT_ID "quillderwaven-prod" CACHE STRING "Firebase project id")
set(QW_FIREBASE_APP_ID "1:000000000000:linux:0000000000000000" CACHE STRING "Firebase app id")
set(QW_BUNDLE_ID "org.quillderwaven.QuillderWaven" CACHE STRING "Reverse-DNS application id")
set(QW_SUPPORT_EMAIL "support@quillderwaven.invalid" CACHE STRING "Support address")
set(QW_BUILD_NUMBER "1" CACHE STRING "Build number")
# The project's pages, for the software centre's listing (metainfo); the reserved ".example"
# domain until a deployment names its own.
set(QW_HOMEPAGE_URL "https://quillderwaven.example" CACHE STRING "Home page, no trailing /")
set(QW_BUGTRACKER_URL "https://quillderwaven.example/issues" CACHE STRING "Where bugs are reported")
set(QW_COPYRIGHT "© 2026 QuillderWaven" CACHE STRING "Copyright notice of the About window: sign, year and maker")

set(QW_APP_VERSION "${PROJECT_VERSION}")
if(QW_APP_VERSION STREQUAL "")
  set(QW_APP_VERSION "1.0.0")
endif()
if(QW_BUILD_NUMBER STREQUAL "")
  set(QW_BUILD_NUMBER "1")
endif()

set(QW_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in ${QW_GENERATED_DIR}/qw/BuildSettings.h @ONLY)

include(${CMAKE_CURRENT_LIST_DIR}/Hardening.cmake)
