# The gallery at device pixel ratio 2, as on a high-density screen: the home page, the lists,
# one step dialog, the camera dialog and the About box in both languages at both window sizes.
# It fails when a picture is not drawn at ratio 2 or a shown button has no accessible name.
# The pictures stay in build/gallery-ratio-2 for review.
add_test(NAME gallery_ratio_2
  COMMAND orvane-gallery --scale 2 --check-names --out ${CMAKE_BINARY_DIR}/gallery-ratio-2
          --only "^(home-(local|cloud|more|local-devices-keyboard|cloud-list|account-menu|device-dialog|device-enabled-pro-mode|admin-password-incorrect)-|account-menu-|sd-card-formatter-(enteringPassword|inputtingQuotas)-|about-)")
# The home page reads the stored login at start: not while an account test writes it.
set_tests_properties(gallery_ratio_2 PROPERTIES
  LABELS uis
  TIMEOUT 300
  RESOURCE_LOCK secure_store
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORVANE_SETTINGS=${CMAKE_SOURCE_DIR}/config/orvane-assistant.dev.ini")
