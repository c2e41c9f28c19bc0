# The command-line test runs the built program.
add_dependencies(tst_command_line orvane-assistant)
