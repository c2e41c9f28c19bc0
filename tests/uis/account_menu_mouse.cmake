# Real mouse events through a popup menu need a real window system: xcb on the Xvfb display of
# scripts/test-session.
set_property(TEST tst_account_menu_mouse APPEND PROPERTY
  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:xcb")
