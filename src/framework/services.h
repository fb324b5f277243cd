// Start-up and shut-down of the service framework. Eight services are registered by name in
// the interface manager, in this order: "DBG", "MEM", "DLL", "FMG", "RND", "CLK", "OPT", "APP";
// shut-down takes them down in the reverse order, then stops the three base services (interface
// manager, memory manager, debug system). Every service object is one static instance that lives
// for the whole process.
#pragma once

#include "filemanager/file_manager_interface.h"
#include "framework/application_shell.h"
#include "framework/interface_manager.h"
#include "framework/library_manager.h"
#include "framework/random.h"

// The interfaces "DLL" and "RND", held from the end of start-up to the start of shut-down; null
// outside that window. g_pFileManager ("FMG") is held over the same window.
extern dllILibraryManagerClass* g_pLibraryManager;
extern rndIRandomClass* g_pRandom;

// Starts every service; 1 when all were started, 0 when the interface manager cannot be had.
int InitServices();

// Stops every service; nothing may be used afterwards. g_pInterfaceManager keeps its value.
void ExitServices();

// Called by the main dialog right after it stored g_hWnd: hands the window, the instance and
// AppHandles to the application shell, which records the window's rectangle.
void AttachMainWindow();

// A GUI host gives the application shell its window system (null: none); returns the one set
// before.
appWindowSystem* SetAppWindowSystem(appWindowSystem* windows);
