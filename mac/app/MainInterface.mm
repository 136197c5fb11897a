#import "mac/app/MainInterface.h"

#import "mac/app/AppDelegate.h"

namespace {

// The layout is the Windows dialog's, in its dialog units, converted to
// points with y turned upwards.
constexpr double kUnitWidth = 1.5;
constexpr double kUnitHeight = 1.6;
constexpr double kDialogWidth = 372;
constexpr double kDialogHeight = 191;

NSRect fromDialogUnits(double x, double y, double width, double height) {
  return NSMakeRect(x * kUnitWidth, (kDialogHeight - y - height) * kUnitHeight, width * kUnitWidth,
                    height * kUnitHeight);
}

NSButton *makeButton(NSString *title, NSRect frame, AppDelegate *target, SEL action, BOOL enabled) {
  NSButton *button = [[[NSButton alloc] initWithFrame:frame] autorelease];
  [button setTitle:title];
  [button setBezelStyle:NSRoundedBezelStyle];
  [button setTarget:target];
  [button setAction:action];
  [button setEnabled:enabled];
  return button;
}

NSTextField *makeLabel(NSString *text, NSRect frame, BOOL bordered) {
  NSTextField *field = [[[NSTextField alloc] initWithFrame:frame] autorelease];
  [field setStringValue:text];
  [field setEditable:NO];
  [field setSelectable:bordered];
  [field setBezeled:bordered];
  // A label that does not paint its background leaves old digits behind on
  // GNUstep when its text changes.
  [field setDrawsBackground:YES];
  if (!bordered) [field setBackgroundColor:[NSColor windowBackgroundColor]];
  return field;
}

NSMenu *makeMainMenu() {
  NSString *name = [[NSProcessInfo processInfo] processName];
  NSMenu *appMenu = [[[NSMenu alloc] initWithTitle:name] autorelease];
  [appMenu addItemWithTitle:[@"Quit " stringByAppendingString:name]
                     action:@selector(terminate:)
              keyEquivalent:@"q"];
  NSMenu *mainMenu = [[[NSMenu alloc] initWithTitle:name] autorelease];
  NSMenuItem *appItem = [mainMenu addItemWithTitle:name action:NULL keyEquivalent:@""];
  [mainMenu setSubmenu:appMenu forItem:appItem];
  return mainMenu;
}

}  // namespace

AppDelegate *LoadMainInterface(NSApplication *application) {
  AppDelegate *delegate = [[AppDelegate alloc] init];

  NSWindow *window = [[NSWindow alloc]
      initWithContentRect:NSMakeRect(0, 0, kDialogWidth * kUnitWidth, kDialogHeight * kUnitHeight)
                styleMask:NSTitledWindowMask | NSClosableWindowMask
                  backing:NSBackingStoreBuffered
                    defer:NO];
  [window setTitle:@"Updater"];
  [window setReleasedWhenClosed:NO];
  NSView *content = [window contentView];

  NSTextField *binFileText = makeLabel(@"", fromDialogUnits(7, 7, 305, 14), YES);
  NSButton *browseBtn = makeButton(@"Browse", fromDialogUnits(315, 7, 50, 14), delegate,
                                   @selector(browsePressed:), YES);

  NSTableView *table = [[[NSTableView alloc] initWithFrame:NSMakeRect(0, 0, 358 * kUnitWidth, 100)] autorelease];
  NSTableColumn *column = [[[NSTableColumn alloc] initWithIdentifier:@"line"] autorelease];
  [column setWidth:358 * kUnitWidth - 20];
  [column setEditable:NO];
  [table addTableColumn:column];
  [table setHeaderView:nil];
  [table setAllowsEmptySelection:YES];
  [table setDataSource:delegate];
  NSScrollView *scroller = [[[NSScrollView alloc] initWithFrame:fromDialogUnits(7, 25, 358, 142)] autorelease];
  [scroller setHasVerticalScroller:YES];
  [scroller setBorderType:NSBezelBorder];
  [scroller setDocumentView:table];

  NSButton *connectBtn = makeButton(@"Connect", fromDialogUnits(7, 170, 50, 14), delegate,
                                    @selector(connectPressed:), NO);
  NSButton *updateBtn = makeButton(@"Update", fromDialogUnits(60, 170, 50, 14), delegate,
                                   @selector(updatePressed:), NO);
  NSProgressIndicator *progress =
      [[[NSProgressIndicator alloc] initWithFrame:fromDialogUnits(113, 172, 199, 10)] autorelease];
  [progress setIndeterminate:NO];
  [progress setMinValue:0];
  [progress setMaxValue:1000];
  NSTextField *timeText = makeLabel(@"00:00", fromDialogUnits(315, 170, 50, 14), NO);
  [timeText setAlignment:NSCenterTextAlignment];

  NSArray *controls = [NSArray arrayWithObjects:binFileText, browseBtn, scroller, connectBtn, updateBtn,
                                                progress, timeText, nil];
  for (NSUInteger i = 0; i < [controls count]; ++i) [content addSubview:[controls objectAtIndex:i]];

  // Connected as a nib connects outlets: by name.
  [delegate setValue:progress forKey:@"progressBar"];
  [delegate setValue:updateBtn forKey:@"updateBtn"];
  [delegate setValue:browseBtn forKey:@"browseBtn"];
  [delegate setValue:connectBtn forKey:@"connectBtn"];
  [delegate setValue:timeText forKey:@"timeText"];
  [delegate setValue:table forKey:@"msgTableView"];
  [delegate setValue:binFileText forKey:@"binFileText"];
  [delegate setValue:window forKey:@"mainWindow"];
  [delegate setWindow:window];

  [window setDelegate:delegate];
  [application setMainMenu:makeMainMenu()];
  [application setDelegate:delegate];
  [window makeKeyAndOrderFront:nil];
  return delegate;
}
