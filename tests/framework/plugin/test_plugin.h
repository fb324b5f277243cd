// The interface the test library registers under "PLG" with its module handle as owner.
#pragma once

#include "framework/interface_manager.h"

class plgITestPluginClass {
public:
    // How often InitDLL ran since the library was loaded.
    virtual int plgInitCount() = 0;
    // The module handle InitDLL was given.
    virtual ModuleHandle plgModule() = 0;
    // 1 when InitDLL could get "DBG" through the manager it was given (and gave it back).
    virtual int plgFoundDebugService() = 0;
};
