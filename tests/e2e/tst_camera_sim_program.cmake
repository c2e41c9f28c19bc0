# The simulator's cameras listen on the camera services' fixed ports (60013, and 80 for LAPI) on
# loopback aliases.
add_dependencies(tst_camera_sim_program orvane-camera-sim)
set_tests_properties(tst_camera_sim_program PROPERTIES RESOURCE_LOCK "port_60013;port_80")
