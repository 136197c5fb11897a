// Test-only: linked into the smoke test's copy of updater-mac, never into
// the program itself. Watches the running application through public AppKit
// calls and prints what a person would see, one line per change, on standard
// output, so that a script driving the program with real input can check it:
//   probe title TEXT               the main window's title
//   probe at TITLE X Y             screen position (X11, y down) of a button
//   probe buttons Browse=on Connect=off Update=off
//   probe row N TEXT               a new row of the log table
//   probe path TEXT / time TEXT    the image path and the elapsed time
//   probe progress N / gauge N     progress indicator value, Dock gauge speed
//   probe panel TITLE              a file panel is up and has the keyboard
//   probe alert MESSAGE | INFO     an alert is up and has the keyboard
//   probe badge TEXT               the Dock tile's badge label
//   probe power N                  power assertions held against idle sleep
//   probe idle                     nothing modal is up (after one was)

#import <AppKit/AppKit.h>

#include <AppleStandins/PowerAssertions.h>

#include <cstdio>

#import "mac/compat/CocoaCompat.h"

namespace {

void emit(NSString *line) {
  std::printf("probe %s\n", [line UTF8String]);
  std::fflush(stdout);
}

void collect(NSView *view, Class kind, NSMutableArray *into) {
  if ([view isKindOfClass:kind]) [into addObject:view];
  NSArray *children = [view subviews];
  for (NSUInteger i = 0; i < [children count]; ++i) collect([children objectAtIndex:i], kind, into);
}

NSArray *viewsOf(NSWindow *window, Class kind) {
  NSMutableArray *views = [NSMutableArray array];
  collect([window contentView], kind, views);
  return views;
}

// Texts of an alert, top to bottom.
NSString *alertText(NSWindow *panel) {
  NSArray *fields = viewsOf(panel, [NSTextField class]);
  NSMutableArray *texts = [NSMutableArray array];
  NSMutableArray *heights = [NSMutableArray array];
  for (NSUInteger i = 0; i < [fields count]; ++i) {
    NSTextField *field = [fields objectAtIndex:i];
    if ([field isEditable] || [[field stringValue] length] == 0) continue;
    const double top = [field convertPoint:NSMakePoint(0, NSMaxY([field bounds])) toView:nil].y;
    NSUInteger at = 0;
    while (at < [heights count] && [[heights objectAtIndex:at] doubleValue] >= top) ++at;
    [heights insertObject:[NSNumber numberWithDouble:top] atIndex:at];
    [texts insertObject:[field stringValue] atIndex:at];
  }
  return [texts componentsJoinedByString:@" | "];
}

}  // namespace

@interface UiProbe : NSObject {
  NSWindow *main;
  NSMutableDictionary *last;
  NSInteger rowsShown;
  BOOL modalShown;
}
- (void)launched:(NSNotification *)note;
- (void)look:(NSTimer *)timer;
- (void)report:(NSString *)key text:(NSString *)text;
- (void)reportPositions;
- (void)lookForModals;
@end

@implementation UiProbe

+ (void)load {
  UiProbe *probe = [[UiProbe alloc] init];  // lives as long as the process
  [[NSNotificationCenter defaultCenter] addObserver:probe
                                           selector:@selector(launched:)
                                               name:NSApplicationDidFinishLaunchingNotification
                                             object:nil];
}

- (id)init {
  self = [super init];
  if (self) last = [[NSMutableDictionary alloc] init];
  return self;
}

- (void)launched:(NSNotification *)note {
  NSTimer *timer = [NSTimer timerWithTimeInterval:0.02 target:self selector:@selector(look:) userInfo:nil repeats:YES];
  // Also while an alert or a sheet runs, and while a button is held.
  NSRunLoop *loop = [NSRunLoop currentRunLoop];
  [loop addTimer:timer forMode:NSDefaultRunLoopMode];
  [loop addTimer:timer forMode:NSModalPanelRunLoopMode];
  [loop addTimer:timer forMode:NSEventTrackingRunLoopMode];
}

// Prints `text` under `key` when it differs from what was printed last.
- (void)report:(NSString *)key text:(NSString *)text {
  if ([[last objectForKey:key] isEqual:text]) return;
  [last setObject:text forKey:key];
  emit([NSString stringWithFormat:@"%@ %@", key, text]);
}

- (NSWindow *)mainWindow {
  NSArray *windows = [NSApp windows];
  for (NSUInteger i = 0; i < [windows count]; ++i) {
    NSWindow *window = [windows objectAtIndex:i];
    if ([[window delegate] isEqual:[NSApp delegate]]) return window;
  }
  return nil;
}

- (void)look:(NSTimer *)timer {
  NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
  if (main == nil) {
    main = [self mainWindow];
    if (main == nil) {
      [pool release];
      return;
    }
    [self reportPositions];
  }
  // Before the modals: the program lets go of its assertion before it
  // shows the end-of-update alert.
  int preventingSleep = 0;
  for (const standin::PowerAssertionRecord &held : standin::heldPowerAssertions()) {
    if (held.type == "PreventUserIdleSystemSleep") ++preventingSleep;
  }
  [self report:@"power" text:[NSString stringWithFormat:@"%d", preventingSleep]];
  // First, so that "idle" comes before what the end of a modal changed.
  [self lookForModals];
  [self report:@"title" text:[main title]];

  NSArray *buttons = viewsOf(main, [NSButton class]);
  NSMutableArray *states = [NSMutableArray array];
  for (NSUInteger i = 0; i < [buttons count]; ++i) {
    NSButton *button = [buttons objectAtIndex:i];
    [states addObject:[NSString stringWithFormat:@"%@=%@", [button title], [button isEnabled] ? @"on" : @"off"]];
  }
  [self report:@"buttons" text:[states componentsJoinedByString:@" "]];

  NSTableView *table = [viewsOf(main, [NSTableView class]) lastObject];
  id source = [table dataSource];
  const NSInteger rows = [source numberOfRowsInTableView:table];
  for (; rowsShown < rows; ++rowsShown) {
    id value = [source tableView:table objectValueForTableColumn:[[table tableColumns] lastObject] row:rowsShown];
    emit([NSString stringWithFormat:@"row %ld %@", (long)rowsShown, value]);
  }

  NSArray *fields = viewsOf(main, [NSTextField class]);
  for (NSUInteger i = 0; i < [fields count]; ++i) {
    NSTextField *field = [fields objectAtIndex:i];
    if ([field isBezeled]) {
      [self report:@"path" text:[field stringValue]];
    } else {
      [self report:@"time" text:[field stringValue]];
    }
  }

  NSProgressIndicator *progress = [viewsOf(main, [NSProgressIndicator class]) lastObject];
  [self report:@"progress" text:[NSString stringWithFormat:@"%d", (int)[progress doubleValue]]];

  NSDockTile *tile = [NSApp dockTile];
  [self report:@"badge" text:[tile badgeLabel] ? [tile badgeLabel] : @"(none)"];
  NSView *gauge = [tile contentView];
  if ([gauge respondsToSelector:@selector(speed)]) {
    [self report:@"gauge" text:[NSString stringWithFormat:@"%d", [[gauge valueForKey:@"speed"] intValue]]];
  }

  [pool release];
}

- (void)lookForModals {
  NSArray *windows = [NSApp windows];
  BOOL modal = NO;
  for (NSUInteger i = 0; i < [windows count]; ++i) {
    NSWindow *window = [windows objectAtIndex:i];
    if (window == main || ![window isVisible] || ![window isKindOfClass:[NSPanel class]]) continue;
    // GNUstep shows its menus in panels of their own.
    if ([NSStringFromClass([window class]) rangeOfString:@"Menu"].location != NSNotFound) continue;
    modal = YES;
    // Reported once it takes the keyboard, so that keys sent then reach it.
    if (![window isKeyWindow]) continue;
    if ([window isKindOfClass:[NSSavePanel class]]) {
      [self report:@"panel" text:[window title]];
    } else {
      [self report:@"alert" text:alertText(window)];
    }
  }
  if (modal) {
    modalShown = YES;
  } else if (modalShown) {
    modalShown = NO;
    [last removeObjectForKey:@"panel"];
    [last removeObjectForKey:@"alert"];
    emit(@"idle");
  }
}

- (void)reportPositions {
  const double screenHeight = [[main screen] frame].size.height;
  NSArray *buttons = viewsOf(main, [NSButton class]);
  for (NSUInteger i = 0; i < [buttons count]; ++i) {
    NSButton *button = [buttons objectAtIndex:i];
    const NSRect inWindow = [button convertRect:[button bounds] toView:nil];
    const NSPoint onScreen = [main convertBaseToScreen:NSMakePoint(NSMidX(inWindow), NSMidY(inWindow))];
    emit([NSString stringWithFormat:@"at %@ %d %d", [button title], (int)onScreen.x, (int)(screenHeight - onScreen.y)]);
  }
}

@end
