#pragma once

// What the toolkit and WebKit are told on a machine that draws without a GPU.

namespace pellory::platform {

// Without a GPU (no render node), GL is Mesa's software renderer. GDK would load it while the
// display opens, only to pick GL-capable visuals, and WebKit's DMA-BUF renderer would load it
// to probe buffers it cannot share with a GPU; the web views draw without compositing there,
// so neither is used, and together they cost about 150 ms of start-up and some 20 MB. With a
// GPU nothing is changed, and a value the user set is always kept.
class SoftwareDrawing {
 public:
  // Call before the toolkit opens the display.
  static SoftwareDrawing prepare(bool has_gpu);

  // Call once the toolkit has started: GDK reads its setting only while it starts, so the
  // setting is taken back and programs started later do not inherit it.
  void toolkit_started();

 private:
  bool set_toolkit_setting_ = false;
};

}  // namespace pellory::platform
