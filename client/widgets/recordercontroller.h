#pragma once

// The console's recorder controller, the core plug-in "DvrController" that
// mirrors the server's recorder tree for views, dialogs and layers.

struct IfApp;
struct IfDvrController;

// Null when the application has no recorder controller (a console without
// the plug-in, or a bare application).
IfDvrController *findDvrController(IfApp *app);
