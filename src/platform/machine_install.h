// Installs the machine that platform.h forwards to, for the programs and
// tests that set one up: from then on every call of the player goes to m,
// and the console library starts afresh (window, cursor, colours). Null:
// none installed.
#pragma once

class Machine;

void machine_install(Machine* m);
