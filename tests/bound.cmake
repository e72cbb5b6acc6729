# Read by CTest after the integration tests are listed: the rows that wait out
# the client's own 30 s bound (a peer that never answers, a name server or an
# address that stays silent) get the label bound, which scripts/test --quick
# leaves out (ctest -LE bound), and a cost of 30 s, so that ctest starts them
# first (CTest keeps no timing for a name with spaces, as a parameterised
# row's is). A new row that waits out the bound belongs here.
set(bound_rows
  "ConnectTimeout\\.AListenerWithAFullBacklogTimesOutAtTheBound"
  "Server/Fault\\.ClientEndsCleanly/NeverAnswers"
  "Machines/Environment\\.ClientBehavesAsOnAStandardMachine/NoLocalhostAddressAnswers_(Default|Static)"
  "Machines/Environment\\.ClientBehavesAsOnAStandardMachine/RefusedAddressAheadOfASilentOne_(Default|Static)"
  "Machines/Environment\\.ClientBehavesAsOnAStandardMachine/SilentNameserverBeforeFiles_Default")
list(JOIN bound_rows "|" bound_rows)
foreach(test IN LISTS integration_tests_TESTS)
  # A parameterised row's name goes on with "  # GetParam() = ...".
  if(test MATCHES "^(${bound_rows})(  # .*)?$")
    set_tests_properties("${test}" PROPERTIES LABELS bound COST 30)
  endif()
endforeach()
