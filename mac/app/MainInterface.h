#pragma once

#import <AppKit/AppKit.h>

@class AppDelegate;

// What the application's main interface file holds, built in code so that
// one source serves macOS and GNUstep: the main menu, the main window with
// its controls, and the AppDelegate as the application's and the window's
// delegate and the log table's data source, with its outlets and the three
// button actions connected. Call once, after the application object exists.
AppDelegate *LoadMainInterface(NSApplication *application);
