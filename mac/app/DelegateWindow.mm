#import "mac/app/DelegateWindow.h"

#include <functional>

#import "mac/app/AppDelegate.h"

// One piece of work for the main thread: a plain function and its
// argument, since gcc cannot describe C++ class members to the Objective-C
// runtime.
@interface MainThreadCall : NSObject {
  void (*function)(void *);
  void *argument;
}
- (id)initWithFunction:(void (*)(void *))aFunction argument:(void *)anArgument;
- (void)run;
@end

@implementation MainThreadCall
- (id)initWithFunction:(void (*)(void *))aFunction argument:(void *)anArgument {
  self = [super init];
  if (self) {
    function = aFunction;
    argument = anArgument;
  }
  return self;
}
- (void)run {
  function(argument);
}
@end

namespace {

void runWork(void *work) { (*static_cast<std::function<void()> *>(work))(); }

void onMainThread(std::function<void()> work) {
  if ([NSThread isMainThread]) {
    work();
    return;
  }
  // Not only the default mode: the worker must get through while the main
  // thread runs an alert (modal panel mode) or tracks the mouse.
  static NSArray *modes = [[NSArray alloc]
      initWithObjects:NSDefaultRunLoopMode, NSModalPanelRunLoopMode, NSEventTrackingRunLoopMode, nil];
  NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
  MainThreadCall *call = [[MainThreadCall alloc] initWithFunction:runWork argument:&work];
  [call performSelectorOnMainThread:@selector(run) withObject:nil waitUntilDone:YES modes:modes];
  [call release];
  [pool release];
}

}  // namespace

NSString *StringFromUtf8(const std::string& text) {
  NSString *string = [[[NSString alloc] initWithBytes:text.data()
                                               length:text.size()
                                             encoding:NSUTF8StringEncoding] autorelease];
  if (string != nil) return string;
  return [[[NSString alloc] initWithBytes:text.data() length:text.size() encoding:NSISOLatin1StringEncoding]
      autorelease];
}

void DelegateWindow::showLog(const std::string& line) {
  AppDelegate *delegate = delegate_;
  onMainThread([=] { [delegate showLog:StringFromUtf8(line)]; });
}

void DelegateWindow::messageBox(const std::string& text) {
  // Windows' form of a modal message; on macOS every modal message is an
  // alert under the title.
  AppDelegate *delegate = delegate_;
  onMainThread([=] {
    [delegate showAlert:nil informativeText:StringFromUtf8(text)];
  });
}

void DelegateWindow::alert(const std::string& messageText, const std::string& informativeText) {
  AppDelegate *delegate = delegate_;
  onMainThread([=] {
    [delegate showAlert:StringFromUtf8(messageText) informativeText:StringFromUtf8(informativeText)];
  });
}

void DelegateWindow::systemLog(const std::string& line) {
  NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
  NSLog(@"%@", StringFromUtf8(line));
  [pool release];
}

void DelegateWindow::setUpdateEnabled(bool enabled) {
  AppDelegate *delegate = delegate_;
  onMainThread([=] { [delegate setUpdateButtonEnabled:enabled ? YES : NO]; });
}

void DelegateWindow::setPathText(const std::string& path) {
  AppDelegate *delegate = delegate_;
  onMainThread([=] { [delegate setBinFilePath:StringFromUtf8(path)]; });
}

void DelegateWindow::setProgressPos(int) {
  // Only the Windows worker moves its progress bar; on macOS the timer shows
  // the session's progress.
}
