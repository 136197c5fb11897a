#pragma once

// Every place where GNUstep (the Linux build) and Cocoa part ways, so that
// the rest of the program reads as plain Cocoa. Each item says what is
// missing or different on GNUstep and what stands in for it.

#import <AppKit/AppKit.h>

#ifdef GNUSTEP
// GNUstep has NSDockTile but no -[NSApplication dockTile], and no Dock to
// show one. The stand-in tile keeps its content and badge like the real
// one and has the size of a macOS Dock tile, so the gauge is laid out as
// it will be there.
@interface NSApplication (CompatDockTile)
- (NSDockTile *)dockTile;
@end
#endif

// The sender of applicationShouldTerminateAfterLastWindowClosed: GNUstep
// declares it as id, Cocoa as the application.
#ifdef GNUSTEP
typedef id ApplicationSender;
#else
typedef NSApplication *ApplicationSender;
#endif

// Receives the end of the Browse sheet.
@protocol OpenSheetClient
- (void)openPanelDidEnd:(NSOpenPanel *)panel returnCode:(NSInteger)returnCode contextInfo:(void *)contextInfo;
@end

// Shows `panel` as a sheet on `window` for files of type `fileType`; the
// client hears how it ended. macOS takes a completion block, which gcc's
// Objective-C cannot write; GNUstep runs the sheet application-modal and
// ends it before this returns.
void BeginOpenPanelSheet(NSOpenPanel *panel, NSWindow *window, NSString *fileType,
                         id<OpenSheetClient> client);
