#import <AppKit/AppKit.h>

#import "mac/app/MainInterface.h"

int main(int argc, const char *argv[]) {
  NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
  // The interface is made in code, before the application's loop starts,
  // where a main nib would have been loaded.
  LoadMainInterface([NSApplication sharedApplication]);
  [pool release];
  return NSApplicationMain(argc, argv);
}
