#pragma once
// The start-up step that fills the part coder registries. The program's
// main() and every test runner call it once, before any message is made:
// the registries are never filled by static initialisation, whose order
// between units is not defined.

void RegisterMessageCoders();
