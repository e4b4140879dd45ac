#pragma once

// The native types and singletons that the QML interface imports, each under a module of its own name,
// version 1.0. Start-up calls this once, before the engine exists.
void registerQmlTypes();
