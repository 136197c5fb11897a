#import "mac/app/AppDelegate.h"

#include <CoreGraphics/CoreGraphics.h>

#include <memory>
#include <string>

#import "mac/app/DelegateWindow.h"
#import "mac/gauge/SpeedometerView.h"

#include "core/config/ConfigLoader.h"
#include "core/config/TextUtil.h"
#include "core/image/ImageSelection.h"
#include "core/image/VerifyBin.h"
#include "core/protocol/Handshake.h"
#include "core/protocol/UpdateSequence.h"
#include "core/protocol/UpdaterSession.h"
#include "mac/app/BundleFile.h"
#include "mac/app/DebugSwitch.h"
#include "power/PowerRequest.h"
#include "transport/PlatformHID.h"

@implementation AppDelegate

- (id)init {
  self = [super init];
  if (self) {
    session = new UpdaterSession(Platform::Mac);
    windowBridge = new DelegateWindow(self);
    power = createSystemPowerRequest().release();
    awake = new AwakeHold(*power);
    msgTextArray = [[NSMutableArray alloc] init];
    session->msgTitle = "Firmware Updater";
  }
  return self;
}

- (void)dealloc {
  delete awake;
  delete power;
  delete windowBridge;
  delete session;
  [speedometerView release];
  [msgTextArray release];
  [startDate release];
  [super dealloc];
}

- (NSWindow *)window {
  return window;
}

- (void)setWindow:(NSWindow *)aWindow {
  window = aWindow;
}

// MARK: Launch and termination

- (void)applicationWillFinishLaunching:(NSNotification *)notification {
  NSLog(@"applicationWillFinishLaunching");
}

- (void)applicationDidFinishLaunching:(NSNotification *)notification {
  NSLog(@"applicationDidFinishLaunching");

  const NSSize tileSize = [[NSApp dockTile] size];
  speedometerView = [[SpeedometerView alloc] initWithFrame:NSMakeRect(0, 0, tileSize.width, tileSize.height)];
  [speedometerView setSpeed:0];

  [mainWindow center];

  if ([self verifyConfig]) {
    [connectBtn setEnabled:YES];
    [self updateTitle];
  }

  session->debug = optionKeyAlone(CGEventSourceFlagsState(kCGEventSourceStateCombinedSessionState));
}

- (BOOL)applicationShouldTerminateAfterLastWindowClosed:(ApplicationSender)sender {
  NSLog(@"applicationShouldTerminateAfterLastWindowClosed");
  return YES;
}

- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication *)sender {
  return session->isUpdating.load() ? NSTerminateCancel : NSTerminateNow;
}

- (void)applicationWillTerminate:(NSNotification *)notification {
  session->binBuffer.Free();
  NSLog(@"applicationWillTerminate");
}

- (BOOL)windowShouldClose:(id)sender {
  return session->isUpdating.load() ? NO : YES;
}

// MARK: Configuration and title

- (BOOL)verifyConfig {
  NSString *path = [[[NSBundle mainBundle] resourcePath] stringByAppendingString:@"/UpdaterInfo.xml"];
  NSLog(@"%@", path);
  std::string document;
  if (!readWholeFile([path UTF8String], document)) return NO;
  return loadConfig(document, Platform::Mac, session->config, *windowBridge) ? YES : NO;
}

- (void)updateTitle {
  NSString *title = [NSString stringWithFormat:@"%@ Updater V%s", StringFromUtf8(session->config.m_DeviceName),
                                               session->config.m_ScriptVersion.c_str()];
  session->msgTitle = [title UTF8String];
  [mainWindow setTitle:title];
}

// MARK: The log table

- (void)showLog:(NSString *)line {
  [msgTextArray addObject:[NSString stringWithFormat:@"%@", line]];
  [msgTableView reloadData];
  const NSInteger rows = [msgTableView numberOfRows];
  if (rows > 0) [msgTableView scrollRowToVisible:rows - 1];
}

- (NSInteger)numberOfRowsInTableView:(NSTableView *)tableView {
  return [msgTextArray count];
}

- (id)tableView:(NSTableView *)tableView objectValueForTableColumn:(NSTableColumn *)column row:(NSInteger)row {
  return [msgTextArray objectAtIndex:row];
}

// MARK: What the session's window asks of the widgets

- (void)showAlert:(NSString *)messageText informativeText:(NSString *)informativeText {
  NSAlert *alert = [NSAlert alertWithMessageText:(messageText ? messageText : StringFromUtf8(session->msgTitle))
                                   defaultButton:@"OK"
                                 alternateButton:nil
                                     otherButton:nil
                       informativeTextWithFormat:@"%@", informativeText];
  [alert runModal];
}

- (void)setUpdateButtonEnabled:(BOOL)enabled {
  [updateBtn setEnabled:enabled];
}

- (void)setBinFilePath:(NSString *)path {
  [binFileText setStringValue:path];
}

// MARK: Browse and Connect

- (IBAction)browsePressed:(id)sender {
  NSOpenPanel *panel = [[NSOpenPanel openPanel] retain];
  [panel setAllowsMultipleSelection:NO];
  [panel setCanChooseDirectories:NO];
  [panel setCanChooseFiles:YES];
  BeginOpenPanelSheet(panel, window, @"bin", self);
}

- (void)openPanelDidEnd:(NSOpenPanel *)panel returnCode:(NSInteger)returnCode contextInfo:(void *)contextInfo {
  if (returnCode == NSModalResponseOK && [[panel URLs] count] > 0) {
    // Let the sheet go before loading, so that any alert stands alone.
    [panel orderOut:self];
    NSString *path = [[[panel URLs] objectAtIndex:0] path];
    selectImage(Platform::Mac, [path UTF8String], session->config, session->debug, session->binBuffer,
                session->isVerifyed, *windowBridge);
  }
  [panel release];
}

- (BOOL)verifyBin {
  return verifyBin(session->binBuffer, session->config, session->debug, Platform::Mac, *windowBridge) ? YES : NO;
}

- (IBAction)connectPressed:(id)sender {
  // A device object belongs to the thread that opened it: this one lives
  // for this press only.
  const std::unique_ptr<CHIDDevice> device = createPlatformHIDDevice();
  connectDevice(*session, *device, *windowBridge);
}

// MARK: Update

- (IBAction)updatePressed:(id)sender {
  [progressBar startAnimation:self];
  [startDate release];
  startDate = [[NSDate alloc] init];
  beginUpdate(*session);
  awake->start();
  [progressBar setDoubleValue:0];
  [timeText setStringValue:@"00:00"];
  [updateBtn setEnabled:NO];
  [browseBtn setEnabled:NO];
  [connectBtn setEnabled:NO];
  timer = [NSTimer scheduledTimerWithTimeInterval:0.05
                                           target:self
                                         selector:@selector(onTimer:)
                                         userInfo:nil
                                          repeats:YES];
  NSDockTile *tile = [NSApp dockTile];
  [tile setBadgeLabel:@""];
  [speedometerView setSpeed:static_cast<float>(session->progress.load() / 10)];
  [tile setContentView:speedometerView];
  [tile display];
  [NSThread detachNewThreadSelector:@selector(update) toTarget:self withObject:nil];
}

- (void)update {
  NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
  const std::unique_ptr<CHIDDevice> device = createPlatformHIDDevice();
  runUpdate(*session, *device, *windowBridge, [](int milliseconds) {
    [NSThread sleepUntilDate:[NSDate dateWithTimeIntervalSinceNow:milliseconds / 1000.0]];
  });
  [pool release];
}

- (void)onTimer:(NSTimer *)aTimer {
  NSDockTile *tile = [NSApp dockTile];
  if (session->isUpdating.load()) {
    [timeText setStringValue:StringFromUtf8(elapsedText([[NSDate date] timeIntervalSinceDate:startDate]))];
    const double progress = session->progress.load();
    [progressBar setDoubleValue:progress];
    [speedometerView setSpeed:static_cast<float>(progress / 10)];
    [tile display];
    return;
  }

  // The worker has ended; what it reported is complete now. The computer
  // may sleep again while the alert waits for the user.
  awake->stop();
  [NSApp setApplicationIconImage:[NSImage imageNamed:@"Updater"]];
  [NSApp requestUserAttention:NSCriticalRequest];
  [tile setBadgeLabel:StringFromUtf8(session->badgeText)];
  // The timer does not fire while the alert runs, so it is shown once.
  [self showAlert:StringFromUtf8(session->msgTitle) informativeText:StringFromUtf8(session->msgContext)];
  [timer invalidate];
  timer = nil;
  [updateBtn setEnabled:NO];
  [browseBtn setEnabled:YES];
  [connectBtn setEnabled:YES];
  [progressBar setDoubleValue:session->progress.load()];
  [progressBar stopAnimation:self];
  session->isUpdating.store(false);
}

@end
