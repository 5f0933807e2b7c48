/*
 * Reads part of the X root window into 8-bit RGBA and turns it into a PNG file, Base64 text or a
 * clipboard picture. A public call that touches X builds one XConnection, which holds a
 * process-wide mutex until it is destroyed; list_on and capture_on therefore borrow the open
 * connection, as a second one on the same thread would block on that mutex. Pixels come through
 * SharedImage when the server can share memory, else through XGetImage, and are reordered into a
 * CapturedImage. By the time that picture is encoded or handed to the clipboard writer, the
 * connection is closed and the mutex free.
 */
#include "tools/screen_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <png.h>
// Xlib's name for its own return type would hide ours.
#undef Status

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "base/base64.h"
#include "base/text.h"
#include "tools/downloads.h"

namespace vc::tools {
namespace {

// Used for a failed encode and also passed to save_to_downloads, so both stages of capture_screen
// share one prefix.
constexpr std::string_view kWriteScreenshotFailed = "Failed to write screenshot: ";

// X errors of our own connection are collected here instead of ending the
// program (Xlib's default handler exits). Capture runs one call at a time.
std::mutex x_mutex;
// Zero means that no error is pending. Both variables are global because Xlib's handler takes no
// user pointer, and they are used while an XConnection holds x_mutex.
int x_error_code = 0;
std::string x_error_text;

// Keeps the first error until take_error clears it, since later ones are often only consequences
// of it. Xlib ignores the return value.
int record_x_error(Display *display, XErrorEvent *event) {
  if (x_error_code == 0) {
    x_error_code = event->error_code;
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    x_error_text = text;
  }
  return 0;
}

// One connection to the X server for the length of a call, with X errors
// recorded rather than fatal.
class XConnection {
 public:
  // The lock comes first: the X error handler is global to the process, so two overlapping
  // connections would save and restore each other's handler.
  XConnection() : lock_(x_mutex) {
    previous_ = XSetErrorHandler(record_x_error);
    x_error_code = 0;
    x_error_text.clear();
  }
  ~XConnection() {
    // Closing flushes the remaining requests and can still raise errors, so the recording handler
    // stays in place until the display is closed.
    if (display_ != nullptr) XCloseDisplay(display_);
    XSetErrorHandler(previous_);
  }
  XConnection(const XConnection &) = delete;
  XConnection &operator=(const XConnection &) = delete;

  // Must succeed before display(), root() or take_error() is used, because those use display_
  // unchecked. An empty DISPLAY counts as unset.
  Status open() {
    const char *name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return Error::unavailable("No X display: DISPLAY is not set");
    // A server busy with many connections coming and going can turn one
    // away now and then: a few more tries, a moment apart.
    for (int attempt = 0; attempt < 5 && display_ == nullptr; ++attempt) {
      // The first try is immediate; a display that never answers costs four pauses, 80 ms in all,
      // besides the attempts themselves.
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      display_ = XOpenDisplay(nullptr);
    }
    if (display_ == nullptr) return Error::unavailable(std::string("Cannot open the X display `") + name + "`");
    return {};
  }
  Display *display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }

  // The error the server reported since the last check, if any.
  std::optional<std::string> take_error() {
    // Xlib buffers requests and errors arrive later, so only after this round trip is it certain
    // that earlier requests have been judged. False leaves queued events alone.
    XSync(display_, False);
    if (x_error_code == 0) return std::nullopt;
    x_error_code = 0;
    return x_error_text;
  }

 private:
  // A member, so it is released after the destructor body has put the previous handler back.
  std::unique_lock<std::mutex> lock_;
  int (*previous_)(Display *, XErrorEvent *) = nullptr;
  Display *display_ = nullptr;
};

Result<std::vector<ScreenArea>> list_on(XConnection &x) {
  Display *display = x.display();
  const Screen *screen = DefaultScreenOfDisplay(display);
  const ScreenArea whole{0, 0, static_cast<std::uint32_t>(WidthOfScreen(screen)),
                         static_cast<std::uint32_t>(HeightOfScreen(screen))};
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // XRRGetMonitors needs RandR 1.5: version 1.4 falls back to the whole root window, while 1.5 and
  // 2.0 go on.
  if (!XRRQueryExtension(display, &event_base, &error_base) || !XRRQueryVersion(display, &major, &minor) ||
      major < 1 || (major == 1 && minor < 5)) {
    return std::vector<ScreenArea>{whole};
  }
  int count = 0;
  // True asks for active monitors only. The array belongs to the caller and is freed on both ways
  // out below.
  XRRMonitorInfo *monitors = XRRGetMonitors(display, x.root(), True, &count);
  if (auto error = x.take_error()) {
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    return Error::unavailable(*error);
  }
  std::vector<ScreenArea> areas;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo &m = monitors[i];
    // Dropping empty or negative sizes here also keeps the casts to unsigned below from wrapping.
    if (m.width <= 0 || m.height <= 0) continue;
    ScreenArea area{m.x, m.y, static_cast<std::uint32_t>(m.width), static_cast<std::uint32_t>(m.height)};
    // The primary monitor goes to the front and the others keep the server's order: A, B
    // (primary), C becomes B, A, C.
    if (m.primary) {
      areas.insert(areas.begin(), area);
    } else {
      areas.push_back(area);
    }
  }
  if (monitors != nullptr) XRRFreeMonitors(monitors);
  // Can be empty when no monitor has a usable size; capture_first_screen turns that into its own
  // error.
  return areas;
}

// Counts the zero bits below the mask: 0xff00 gives 8. A zero mask gives 0, where the loop would
// otherwise never end.
int mask_shift(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// One colour channel of a pixel scaled to 8 bits.
std::uint8_t channel(unsigned long pixel, unsigned long mask, int shift) {
  const unsigned long max = mask >> shift;
  // A visual without colour masks would otherwise lead to a division by zero below.
  if (max == 0) return 0;
  const unsigned long value = (pixel & mask) >> shift;
  // Adding max / 2 rounds to the nearest value. With the 5-bit mask 0xf800, max is 31, so 16
  // becomes (4080 + 15) / 31 = 132 and 31 becomes 255.
  return static_cast<std::uint8_t>(max == 255 ? value : (value * 255 + max / 2) / max);
}

// The picture through a shared memory segment (MIT-SHM), which spares the
// copy of every pixel through the connection; nullptr when the server cannot
// share memory with us (a remote display), and the plain request is used.
class SharedImage {
 public:
  // Each step that fails just returns with attached_ still false, which makes get() answer
  // nullptr. The destructor then releases whatever the earlier steps had obtained.
  SharedImage(XConnection &x, unsigned width, unsigned height) : x_(x) {
    Display *display = x.display();
    if (!XShmQueryExtension(display)) return;
    const int screen = DefaultScreen(display);
    // Created without pixel memory: Xlib first works out bytes_per_line, from which the segment's
    // size follows.
    image_ = XShmCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                             ZPixmap, nullptr, &info_, width, height);
    if (image_ == nullptr) return;
    info_.shmid = ::shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
    if (info_.shmid < 0) return;
    void *address = ::shmat(info_.shmid, nullptr, 0);
    // Removed now; it lives on until both sides have detached.
    ::shmctl(info_.shmid, IPC_RMID, nullptr);
    // shmat reports failure as -1, not null. Returning before shmaddr is set keeps the destructor
    // from detaching an address that was never mapped.
    if (address == reinterpret_cast<void *>(-1)) return;
    info_.shmaddr = image_->data = static_cast<char *>(address);
    info_.readOnly = False;
    // The return value of XShmAttach only tells that the request was sent. A refusal by the server
    // comes back as an X error, hence the check with its round trip.
    attached_ = XShmAttach(display, &info_) && !x.take_error();
  }
  ~SharedImage() {
    if (attached_) {
      // The server is told to let go first, and the sync in take_error makes sure it has done so
      // before our own mapping goes.
      XShmDetach(x_.display(), &info_);
      (void)x_.take_error();
    }
    if (info_.shmaddr != nullptr) ::shmdt(info_.shmaddr);
    if (image_ != nullptr) {
      image_->data = nullptr;  // the segment, not Xlib's to free
      XDestroyImage(image_);
    }
  }
  SharedImage(const SharedImage &) = delete;
  SharedImage &operator=(const SharedImage &) = delete;

  // The picture stays owned by this object and is valid only while it lives. Its size was fixed in
  // the constructor; x and y only choose the corner to read from.
  XImage *get(int x, int y) {
    if (!attached_) return nullptr;
    if (!XShmGetImage(x_.display(), x_.root(), image_, x, y, AllPlanes) || x_.take_error()) return nullptr;
    return image_;
  }

 private:
  XConnection &x_;
  XShmSegmentInfo info_{};
  XImage *image_ = nullptr;
  bool attached_ = false;
};

Result<CapturedImage> capture_on(XConnection &x, const ScreenArea &area) {
  Display *display = x.display();
  const Screen *screen = DefaultScreenOfDisplay(display);
  // Only the part of the area that lies on the root window can be read.
  const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
  const int x1 = std::min(area.x + static_cast<int>(area.width), WidthOfScreen(screen));
  const int y1 = std::min(area.y + static_cast<int>(area.height), HeightOfScreen(screen));
  if (x1 <= x0 || y1 <= y0) return Error::unavailable("The screen lies outside the root window");
  // Both differences are above zero after the check, so the casts cannot wrap.
  const auto w = static_cast<unsigned>(x1 - x0), h = static_cast<unsigned>(y1 - y0);
  SharedImage shared(x, w, h);
  XImage *image = shared.get(x0, y0);
  // Set only when XGetImage supplied the pixels. It marks an image this function must destroy,
  // whereas one from SharedImage must be left alone.
  XImage *copied = nullptr;
  if (image == nullptr) {
    copied = XGetImage(display, x.root(), x0, y0, w, h, AllPlanes, ZPixmap);
    if (auto error = x.take_error(); error || copied == nullptr) {
      if (copied != nullptr) XDestroyImage(copied);
      return Error::unavailable(error.value_or("The X server returned no image"));
    }
    image = copied;
  }
  CapturedImage out;
  out.width = static_cast<std::uint32_t>(image->width);
  out.height = static_cast<std::uint32_t>(image->height);
  out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  const unsigned long rm = image->red_mask, gm = image->green_mask, bm = image->blue_mask;
  // In this layout a pixel 0x123456 lies in memory as 56 34 12 and an unused byte, so its channels
  // can be moved as bytes without a call for each pixel.
  const bool fast = image->bits_per_pixel == 32 && rm == 0xff0000 && gm == 0xff00 && bm == 0xff &&
                    image->byte_order == LSBFirst;
  if (fast) {
    for (std::uint32_t row = 0; row < out.height; ++row) {
      // Rows are stepped by bytes_per_line, which may include padding; the output rows are packed.
      const auto *src = reinterpret_cast<const std::uint8_t *>(image->data) +
                        static_cast<std::size_t>(row) * static_cast<std::size_t>(image->bytes_per_line);
      std::uint8_t *dst = out.rgba.data() + static_cast<std::size_t>(row) * out.width * 4;
      for (std::uint32_t col = 0; col < out.width; ++col, src += 4, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        // The fourth source byte carries no reliable alpha, so the picture is made opaque.
        dst[3] = 255;
      }
    }
  } else {
    const int rs = mask_shift(rm), gs = mask_shift(gm), bs = mask_shift(bm);
    std::uint8_t *dst = out.rgba.data();
    for (std::uint32_t row = 0; row < out.height; ++row) {
      for (std::uint32_t col = 0; col < out.width; ++col, dst += 4) {
        // XGetPixel takes care of byte order and pixel size, leaving only the masks to apply.
        const unsigned long pixel = XGetPixel(image, static_cast<int>(col), static_cast<int>(row));
        dst[0] = channel(pixel, rm, rs);
        dst[1] = channel(pixel, gm, gs);
        dst[2] = channel(pixel, bm, bs);
        dst[3] = 255;
      }
    }
  }
  if (copied != nullptr) XDestroyImage(copied);
  return out;
}

// libpng reports errors through a jump; the text is kept here.
struct PngJob {
  std::jmp_buf jump;
  std::string error;
  // The callers set either buffer or file, and encode prefers file when it is not null. Neither is
  // owned by the job.
  std::string *buffer = nullptr;
  std::FILE *file = nullptr;
};

// libpng requires that an error handler does not return. The text is copied before the jump back
// to the setjmp in encode.
void png_failed(png_structp png, png_const_charp message) {
  auto *job = static_cast<PngJob *>(png_get_error_ptr(png));
  job->error = message != nullptr ? message : "unknown error";
  std::longjmp(job->jump, 1);
}

// Without a handler of our own, libpng would print its warnings to stderr.
void png_warned(png_structp, png_const_charp) {}

void png_append(png_structp png, png_bytep data, png_size_t size) {
  auto *job = static_cast<PngJob *>(png_get_io_ptr(png));
  job->buffer->append(reinterpret_cast<const char *>(data), size);
}

// Given a null flush function, libpng would use its default, which treats the io pointer as a
// FILE; here that pointer is a PngJob.
void png_no_flush(png_structp) {}

// Encodes into the job's buffer or file; the encoder's text on failure.
Status encode(const CapturedImage &image, PngJob &job) {
  // The row loop below trusts the buffer's length: a 2 by 2 picture must have exactly 16 bytes.
  // Zero sizes are refused before libpng sees them.
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return Error::invalid_argument("Invalid image dimensions");
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, png_failed, png_warned);
  if (png == nullptr) return Error::resource_exhausted("Failed to create the PNG encoder");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return Error::resource_exhausted("Failed to create the PNG encoder");
  }
  // An error in the libpng calls below lands here a second time with a nonzero value. png and info
  // are set before this point and not changed until the final destroy, so they still hold their
  // values after the jump.
  if (setjmp(job.jump) != 0) {
    png_destroy_write_struct(&png, &info);
    return Error::unavailable(job.error);
  }
  if (job.file != nullptr) {
    png_init_io(png, job.file);
  } else {
    png_set_write_fn(png, &job, png_append, png_no_flush);
  }
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Computed as size_t so that row * stride is not cut to 32 bits for a large picture.
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  for (std::uint32_t row = 0; row < image.height; ++row) {
    png_write_row(png, const_cast<png_bytep>(image.rgba.data() + row * stride));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return {};
}

// Built on first use, so installing a writer does not depend on the order of static
// initialisation. It holds an empty function until then.
ClipboardImageWriter &clipboard_writer() {
  static ClipboardImageWriter writer;
  return writer;
}

}  // namespace

Result<std::vector<ScreenArea>> list_screens() {
  XConnection x;
  VC_TRY_STATUS(x.open());
  return list_on(x);
}

Result<CapturedImage> capture_area(const ScreenArea &area) {
  XConnection x;
  VC_TRY_STATUS(x.open());
  return capture_on(x, area);
}

// Lists and captures over one connection, under one hold of the lock, and puts the failing stage's
// name before the original message.
Result<CapturedImage> capture_first_screen() {
  XConnection x;
  if (Status opened = x.open(); !opened.ok()) {
    return opened.failure().with_message("Failed to list screens: " + opened.error());
  }
  auto screens = list_on(x);
  if (!screens.ok()) return screens.failure().with_message("Failed to list screens: " + screens.error());
  if (screens->empty()) return Error::not_found("No screen available for capture");
  auto image = capture_on(x, screens->front());
  if (!image.ok()) return image.failure().with_message("Failed to capture screen: " + image.error());
  return image;
}

Result<std::string> encode_png(const CapturedImage &image) {
  std::string bytes;
  PngJob job;
  job.buffer = &bytes;
  VC_TRY_STATUS(encode(image, job));
  return bytes;
}

Status write_png_file(const CapturedImage &image, const std::string &path) {
  PngJob job;
  // The x makes fopen fail when the path already exists, so an existing file is not overwritten.
  job.file = std::fopen(path.c_str(), "wbx");
  if (job.file == nullptr) {
    const int error = errno;
    return Error::from_errno(error, os_error_text(error));
  }
  Status status = encode(image, job);
  // fclose writes out what is still buffered, so a full disk may show only here. An earlier
  // encoder error takes precedence over this one.
  if (std::fclose(job.file) != 0 && status.ok()) {
    const int error = errno;
    return Error::from_errno(error, os_error_text(error));
  }
  return status;
}

std::string screenshot_file_name(std::chrono::system_clock::time_point now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // Names change once a second, so two captures within one second ask for the same name.
  return "screenshot_" + std::to_string(seconds < 0 ? 0 : seconds) + ".png";
}

Result<std::string> capture_screen() {
  VC_TRY(CapturedImage image, capture_first_screen());
  // The name comes from the clock after the capture.
  const std::string name = screenshot_file_name(std::chrono::system_clock::now());
  // Encoded in memory rather than through write_png_file, because save_to_downloads takes the
  // bytes and returns the final path.
  auto png = encode_png(image);
  if (!png.ok()) return png.failure().with_message(std::string(kWriteScreenshotFailed) + png.error());
  return save_to_downloads(name, *png, kWriteScreenshotFailed);
}

void set_clipboard_image_writer(ClipboardImageWriter writer) { clipboard_writer() = std::move(writer); }

Result<std::string> capture_screen_to_base64() {
  VC_TRY(CapturedImage image, capture_first_screen());
  auto png = encode_png(image);
  if (!png.ok()) return png.failure().with_message("Failed to encode to PNG: " + png.error());
  return base64_encode(*png);
}

Status capture_screen_to_clipboard() {
  VC_TRY(CapturedImage image, capture_first_screen());
  const ClipboardImageWriter &writer = clipboard_writer();
  // Calling an empty std::function would throw, so a writer that was not installed becomes an
  // ordinary error.
  Status written = writer ? writer(image) : Status(Error::unavailable("No clipboard is available"));
  if (!written.ok()) return written.failure().with_message("Failed to write to clipboard: " + written.error());
  return {};
}

}  // namespace vc::tools
