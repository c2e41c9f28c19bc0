# Runs build/orvane-cloud-sim and signs in through 127.0.0.1:3000.
add_dependencies(tst_cloud_sim_program orvane-cloud-sim)
set_tests_properties(tst_cloud_sim_program PROPERTIES RESOURCE_LOCK oauth_port_3000)
