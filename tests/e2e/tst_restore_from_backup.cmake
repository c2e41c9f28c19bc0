# The fake cameras listen on the cloud-client service's fixed port on loopback aliases.
set_tests_properties(tst_restore_from_backup PROPERTIES RESOURCE_LOCK port_60013)
