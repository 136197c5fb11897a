#pragma once

#import <AppKit/AppKit.h>

#import "mac/compat/CocoaCompat.h"

@class SpeedometerView;
class AwakeHold;
class DelegateWindow;
class IPowerRequest;
struct UpdaterSession;

// The updater's owner on macOS: holds the configuration, the image and the
// flags (in the portable UpdaterSession), runs start-up, the three buttons,
// the log table, the update's timer, Dock gauge, badge and closing alert,
// and refuses to quit or close while an update runs.
@interface AppDelegate
    : NSObject <NSApplicationDelegate, NSTableViewDataSource, NSWindowDelegate, OpenSheetClient> {
  IBOutlet NSProgressIndicator *progressBar;
  IBOutlet NSButton *updateBtn;
  IBOutlet NSButton *browseBtn;
  IBOutlet NSButton *connectBtn;
  IBOutlet NSTextField *timeText;
  IBOutlet NSTableView *msgTableView;
  IBOutlet NSTextField *binFileText;
  IBOutlet NSWindow *mainWindow;
  NSWindow *window;

  NSTimer *timer;  // kept alive by the run loop until invalidated
  NSDate *startDate;
  SpeedometerView *speedometerView;
  NSMutableArray *msgTextArray;

  // Configuration, image, isVerifyed, debug, the title of the alerts, and
  // what the worker shares: isUpdating, the progress, the final message
  // (msgContext) and the badge text.
  UpdaterSession *session;
  // The session's view of this object: every call from the worker is
  // carried out on the main thread before it returns.
  DelegateWindow *windowBridge;
  // Keeps the computer from idle sleep from Update until the timer sees the
  // worker has ended.
  IPowerRequest *power;
  AwakeHold *awake;
}

- (NSWindow *)window;
- (void)setWindow:(NSWindow *)aWindow;

- (IBAction)updatePressed:(id)sender;
- (IBAction)browsePressed:(id)sender;
- (IBAction)connectPressed:(id)sender;

- (BOOL)verifyConfig;
- (BOOL)verifyBin;
- (void)update;
- (void)showLog:(NSString *)line;
- (void)onTimer:(NSTimer *)aTimer;
- (void)updateTitle;

// What the session's window calls need of the widgets, on the main thread.
- (void)showAlert:(NSString *)messageText informativeText:(NSString *)informativeText;
- (void)setUpdateButtonEnabled:(BOOL)enabled;
- (void)setBinFilePath:(NSString *)path;

@end
