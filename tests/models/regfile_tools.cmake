# The tools test runs the built orvane-regfile and orvane-keystore.
add_dependencies(tst_regfile_tools orvane-regfile orvane-keystore)
