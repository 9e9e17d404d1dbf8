# Installs the service unit with ExecStart= naming the monitor where this
# installation puts it: the unit in the source names /usr/bin/tapline, the
# place a package installs it, and any other prefix replaces that path.
# Run by "cmake --install" (the prefix is known only then); UNIT_SOURCE,
# UNIT_BUILD and BINDIR are set by the install rule.
if(IS_ABSOLUTE "${BINDIR}")
  set(program "${BINDIR}/tapline")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${BINDIR}/tapline")
endif()
file(READ "${UNIT_SOURCE}" unit)
string(REPLACE "ExecStart=/usr/bin/tapline " "ExecStart=${program} " unit "${unit}")
file(WRITE "${UNIT_BUILD}" "${unit}")
file(INSTALL "${UNIT_BUILD}" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
