// Fills the table of Motif callbacks that the interface file calls by name
// with the callbacks of every room; the toolkit start-up registers it.
#pragma once

void install_callbacks();
