#pragma once
// Resource identifiers shared by res/mendlet.rc and the program.

#define IDI_MENDLET 1
