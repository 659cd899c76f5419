// foldfx, a GStreamer video aggregator: sink_0 is the picture the fold starts from, sink_1 the
// one it ends on, and each output frame is the frame API's for (duration, t), composed from the
// mapped input buffers straight into the output buffer in their own pixel format.
//
// t is round(position * duration) when position is set; otherwise it follows the running time
// of the output frame, counted from `offset` or, when that is -1, from the first frame the
// element outputs after it starts.
#include <gst/gst.h>
#include <gst/video/gstvideoaggregator.h>
#include <gst/video/video.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foldfx/frame.h"
#include "media/common/media_fold.h"

namespace {

// These defaults are used twice, in the property specs and in gst_foldfx_init, so that what the
// specs advertise matches what a new element holds.
constexpr int kDefaultFold = FOLDFX_TOP;
constexpr int kDefaultShade = FOLDFX_BOTTOM;
constexpr const char* kDefaultRectangle = "0,0,1,1";
constexpr gint64 kFollowFirstFrame = -1;

// Every format the frame API takes as it is; the colour channels may come in any order.
#define FOLDFX_GST_FORMATS "{ RGB, BGR, RGBA, BGRA, RGBx, BGRx, ARGB, ABGR, xRGB, xBGR }"
// The format list and FormatOf must change together: a format added here without a case there
// would negotiate and then map to -1.
#define FOLDFX_GST_CAPS GST_VIDEO_CAPS_MAKE(FOLDFX_GST_FORMATS)

// The frame API's format for a GStreamer one, or -1.
int32_t FormatOf(GstVideoFormat format) {
  // Only the pixel size and the place of the fourth byte matter. BGRx and RGBA both keep it last
  // and so share a layout, while xBGR and ARGB keep it first.
  switch (format) {
    case GST_VIDEO_FORMAT_RGB:
    case GST_VIDEO_FORMAT_BGR: return FOLDFX_FORMAT_RGB;
    case GST_VIDEO_FORMAT_RGBA:
    case GST_VIDEO_FORMAT_BGRA:
    case GST_VIDEO_FORMAT_RGBx:
    case GST_VIDEO_FORMAT_BGRx: return FOLDFX_FORMAT_RGBA;
    case GST_VIDEO_FORMAT_ARGB:
    case GST_VIDEO_FORMAT_ABGR:
    case GST_VIDEO_FORMAT_xRGB:
    case GST_VIDEO_FORMAT_xBGR: return FOLDFX_FORMAT_ARGB;
    default: return -1;
  }
}

// Property ids start at 1 because GObject reserves 0.
enum Property : guint {
  PropFold = 1,
  PropShade,
  PropRectangle,
  PropDuration,
  PropPosition,
  PropOffset,
};

struct Rectangle {
  double left;
  double top;
  double width;
  double height;
};

// Expects exactly four numbers. The trailing %c catches leftovers: "0,0,1,1" converts 4 items and
// passes, "0,0,1,1x" converts 5 and "0,0,1" only 3, so both fail. On failure out keeps its old
// value. Ranges are not checked here.
bool ParseRectangle(const char* text, Rectangle& out) {
  if (text == nullptr) return false;
  Rectangle r{};
  char rest = 0;
  if (std::sscanf(text, "%lf,%lf,%lf,%lf%c", &r.left, &r.top, &r.width, &r.height, &rest) != 4) {
    return false;
  }
  out = r;
  return true;
}

}  // namespace

extern "C" {

// GObject allocates this struct zero-filled and runs no C++ constructors, so fields must stay
// plain data and get their starting values in gst_foldfx_init.
struct GstFoldfx {
  // The parent instance must stay the first member: GObject and Self both treat a pointer to it as
  // a pointer to the whole struct.
  GstVideoAggregator parent;
  // Settings, under the object lock.
  int fold;
  int shade;
  Rectangle rectangle;
  // Owned copy of the text that gave `rectangle`, kept so that reading the property returns what
  // was set. Replaced in SetProperty and freed in Finalize.
  gchar* rectangleText;
  guint duration;
  double position;  // -1: follow the running time
  gint64 offset;    // ns of running time at t = 0, or kFollowFirstFrame
  // The running time of the first output frame since start, or GST_CLOCK_TIME_NONE.
  GstClockTime firstRunningTime;
};

struct GstFoldfxClass {
  GstVideoAggregatorClass parent_class;
};

GType gst_foldfx_get_type(void);
GType SideEnumType(void);

// Defines gst_foldfx_get_type and the gst_foldfx_parent_class pointer used for chaining up, and
// declares gst_foldfx_class_init and gst_foldfx_init, which must therefore keep these names and
// the C linkage of this block.
G_DEFINE_TYPE(GstFoldfx, gst_foldfx, GST_TYPE_VIDEO_AGGREGATOR)

}  // extern "C"

namespace {

GstStaticPadTemplate kSinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink_%u", GST_PAD_SINK, GST_PAD_REQUEST, GST_STATIC_CAPS(FOLDFX_GST_CAPS));
GstStaticPadTemplate kSrcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(FOLDFX_GST_CAPS));

GstFoldfx* Self(gpointer object) { return reinterpret_cast<GstFoldfx*>(object); }

// sink_0 and sink_1 (null where missing), by name: the order pads were requested in.
void InputPads(GstElement* element, GstVideoAggregatorPad* pads[2]) {
  pads[0] = pads[1] = nullptr;
  // The lock keeps the pad list from changing during the walk. The pads are handed back without a
  // new reference, so callers must not unref them.
  GST_OBJECT_LOCK(element);
  for (GList* l = element->sinkpads; l != nullptr; l = l->next) {
    auto* pad = static_cast<GstVideoAggregatorPad*>(l->data);
    const gchar* name = GST_PAD_NAME(pad);
    if (g_strcmp0(name, "sink_0") == 0) pads[0] = pad;
    if (g_strcmp0(name, "sink_1") == 0) pads[1] = pad;
  }
  GST_OBJECT_UNLOCK(element);
}

// Allows at most two sink pads, named sink_0 and sink_1, because InputPads finds them by those
// names. An unnamed request is numbered by the pads already there: the first gets sink_0, the next
// sink_1.
GstPad* RequestNewPad(GstElement* element, GstPadTemplate* templ, const gchar* name,
                      const GstCaps* caps) {
  GST_OBJECT_LOCK(element);
  const guint count = element->numsinkpads;
  GST_OBJECT_UNLOCK(element);
  if (count >= 2) {
    GST_ELEMENT_ERROR(element, CORE, PAD, ("foldfx has two inputs, sink_0 and sink_1"),
                      ("a third sink pad was requested"));
    return nullptr;
  }
  // Both branches allocate, so the g_free below is right for either.
  gchar* wanted = name != nullptr ? g_strdup(name) : g_strdup_printf("sink_%u", count);
  GstPad* pad = nullptr;
  if (g_strcmp0(wanted, "sink_0") == 0 || g_strcmp0(wanted, "sink_1") == 0) {
    // The base class creates the pad and adds it to the element; this override only decides
    // whether it may and under which name.
    pad = GST_ELEMENT_CLASS(gst_foldfx_parent_class)->request_new_pad(element, templ, wanted, caps);
  } else {
    GST_ELEMENT_ERROR(element, CORE, PAD, ("foldfx's inputs are sink_0 and sink_1, not %s", wanted),
                      (nullptr));
  }
  g_free(wanted);
  return pad;
}

// The output is the inputs' format and size: they must agree, since nothing is converted.
GstCaps* UpdateCaps(GstVideoAggregator* vagg, GstCaps* downstream) {
  GstVideoAggregatorPad* pads[2];
  InputPads(GST_ELEMENT(vagg), pads);
  const GstVideoInfo* info = nullptr;
  for (GstVideoAggregatorPad* pad : pads) {
    // A pad has no known format until its caps arrive, so it has no say in the output yet.
    if (pad == nullptr || GST_VIDEO_INFO_FORMAT(&pad->info) == GST_VIDEO_FORMAT_UNKNOWN) continue;
    if (info == nullptr) {
      info = &pad->info;
      continue;
    }
    // Reached only when both pads have caps. The loop goes in pad order, so info is then sink_0
    // and pad is sink_1, as the message says.
    if (GST_VIDEO_INFO_FORMAT(info) != GST_VIDEO_INFO_FORMAT(&pad->info) ||
        GST_VIDEO_INFO_WIDTH(info) != GST_VIDEO_INFO_WIDTH(&pad->info) ||
        GST_VIDEO_INFO_HEIGHT(info) != GST_VIDEO_INFO_HEIGHT(&pad->info)) {
      GST_ELEMENT_ERROR(
          vagg, CORE, NEGOTIATION,
          ("foldfx: sink_0 is %dx%d %s but sink_1 is %dx%d %s; both inputs must have one size and "
           "one format (put videoconvert and videoscale with a capsfilter before one of them)",
           GST_VIDEO_INFO_WIDTH(info), GST_VIDEO_INFO_HEIGHT(info),
           gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(info)),
           GST_VIDEO_INFO_WIDTH(&pad->info), GST_VIDEO_INFO_HEIGHT(&pad->info),
           gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&pad->info))),
          (nullptr));
      return nullptr;
    }
  }
  // No input is known yet, so downstream's caps pass through. The caller owns the result, hence
  // the extra reference.
  if (info == nullptr) return gst_caps_ref(downstream);
  // Only format, width and height are fixed here. Fields left out, such as the frame rate, stay as
  // downstream offers them after the intersection.
  GstCaps* own = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
                                     gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(info)),
                                     "width", G_TYPE_INT, GST_VIDEO_INFO_WIDTH(info), "height",
                                     G_TYPE_INT, GST_VIDEO_INFO_HEIGHT(info), nullptr);
  GstCaps* caps = gst_caps_intersect(downstream, own);
  gst_caps_unref(own);
  if (gst_caps_is_empty(caps)) {
    GST_ELEMENT_ERROR(vagg, CORE, NEGOTIATION,
                      ("foldfx: downstream does not take %dx%d %s, the inputs' size and format",
                       GST_VIDEO_INFO_WIDTH(info), GST_VIDEO_INFO_HEIGHT(info),
                       gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(info))),
                      (nullptr));
    gst_caps_unref(caps);
    return nullptr;
  }
  return caps;
}

// Plane 0 is the whole picture because every format in FOLDFX_GST_FORMATS is packed. The stride
// has to come from the frame, since rows can be padded: an RGB row 5 pixels wide holds 15 bytes
// but by default takes 16. The result points into the mapped frame and is valid only while that
// stays mapped.
FoldfxPicture PictureOf(const GstVideoFrame* frame) {
  return {static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0)),
          GST_VIDEO_FRAME_WIDTH(frame), GST_VIDEO_FRAME_HEIGHT(frame),
          GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0), 0};
}

// The frame time for an output buffer, from the settings and the running time.
int32_t FrameTime(GstFoldfx* self, GstBuffer* outbuf, int32_t d, double position, gint64 offset) {
  // A set position wins over the clock, and the first running time is then not recorded.
  if (position >= 0.0) return foldfx::media::TimeOf(position, d);
  GstAggregatorPad* src = GST_AGGREGATOR_PAD(GST_AGGREGATOR_SRC_PAD(self));
  const GstClockTime running =
      gst_segment_to_running_time(&src->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(outbuf));
  // A buffer without a timestamp, or with one outside the segment, has no running time and shows
  // the start of the fold.
  if (!GST_CLOCK_TIME_IS_VALID(running)) return 0;
  GstClockTime start = 0;
  if (offset >= 0) {
    start = static_cast<GstClockTime>(offset);
  } else {
    // Takes the object lock itself, which is not recursive, so the caller must have released it.
    GST_OBJECT_LOCK(self);
    // Recorded once, by the first frame that gets here, and kept until Start clears it.
    // AggregateFrames asks for the time before it looks at the inputs, so a frame with only one
    // input can also start the count.
    if (!GST_CLOCK_TIME_IS_VALID(self->firstRunningTime)) self->firstRunningTime = running;
    start = self->firstRunningTime;
    GST_OBJECT_UNLOCK(self);
  }
  // Times are unsigned, so subtracting a later start would wrap to a huge value and jump to the
  // end of the fold. With an offset of 2 s, a frame at 1 s gets t = 0.
  if (running <= start) return 0;
  // Milliseconds, halves up, as far as d.
  const GstClockTime ms = (running - start + GST_MSECOND / 2) / GST_MSECOND;
  // An elapsed 499500000 ns gives 500 ms and 499499999 ns gives 499. The comparison is made in 64
  // bits before narrowing, so a long-running stream holds at d instead of overflowing.
  return ms >= static_cast<GstClockTime>(d) ? d : static_cast<int32_t>(ms);
}

// Produces one output frame from the frames the base class has already mapped for each pad. Those
// stay the base class's to release; only the output is mapped and unmapped here.
GstFlowReturn AggregateFrames(GstVideoAggregator* vagg, GstBuffer* outbuf) {
  GstFoldfx* self = Self(vagg);
  GstVideoAggregatorPad* pads[2];
  InputPads(GST_ELEMENT(vagg), pads);
  GstVideoFrame* from =
      pads[0] != nullptr ? gst_video_aggregator_pad_get_prepared_frame(pads[0]) : nullptr;
  GstVideoFrame* to =
      pads[1] != nullptr ? gst_video_aggregator_pad_get_prepared_frame(pads[1]) : nullptr;

  // Settings are copied in one go under the lock, so a property change from another thread cannot
  // mix old and new values within a frame, and composing does not block setters.
  GST_OBJECT_LOCK(self);
  foldfx::media::Settings s{FoldfxSideName(self->fold),
                            FoldfxSideName(self->shade),
                            "",
                            self->rectangle.left,
                            self->rectangle.top,
                            self->rectangle.width,
                            self->rectangle.height,
                            static_cast<double>(self->duration),
                            self->position};
  const gint64 offset = self->offset;
  GST_OBJECT_UNLOCK(self);

  GstVideoFrame out;
  // Nothing is mapped if this fails, so returning directly is right. Every later path must reach
  // the unmap at the end, which is why errors are kept in result.
  if (!gst_video_frame_map(&out, &vagg->info, outbuf, GST_MAP_WRITE)) return GST_FLOW_ERROR;
  // The output's format stands for the inputs' too, because UpdateCaps lets only one format and
  // size through.
  const int32_t format = FormatOf(GST_VIDEO_FRAME_FORMAT(&out));
  const int32_t d = foldfx::media::DurationOf(s.duration);
  const int32_t t = FrameTime(self, outbuf, d, s.position, offset);
  GstFlowReturn result = GST_FLOW_OK;
  if (from != nullptr && to != nullptr && format >= 0) {
    const FoldfxParams params =
        foldfx::media::ParamsOf(s, GST_VIDEO_FRAME_WIDTH(&out), GST_VIDEO_FRAME_HEIGHT(&out));
    const FoldfxFrame frame{static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 0)),
                            GST_VIDEO_FRAME_WIDTH(&out), GST_VIDEO_FRAME_HEIGHT(&out),
                            GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0), 0};
    const FoldfxStatus status =
        foldfx::media::ComposeOnce(params, d, t, format, PictureOf(from), PictureOf(to), frame);
    if (status != FOLDFX_OK) {
      GST_ELEMENT_ERROR(vagg, STREAM, FAILED, ("foldfx: %s", FoldfxStatusMessage(status)),
                        (nullptr));
      result = GST_FLOW_ERROR;
    }
  } else if (from != nullptr || to != nullptr) {
    // One input has ended (or not begun): show the other as it is.
    gst_video_frame_copy(&out, from != nullptr ? from : to);
  }
  gst_video_frame_unmap(&out);
  return result;
}

// Clears the recorded first running time, so an element that is stopped and started again counts
// its fold from its new first frame.
gboolean Start(GstAggregator* agg) {
  GstFoldfx* self = Self(agg);
  GST_OBJECT_LOCK(self);
  self->firstRunningTime = GST_CLOCK_TIME_NONE;
  GST_OBJECT_UNLOCK(self);
  return GST_AGGREGATOR_CLASS(gst_foldfx_parent_class)->start(agg);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  GstFoldfx* self = Self(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
    case PropFold: self->fold = g_value_get_enum(value); break;
    case PropShade: self->shade = g_value_get_enum(value); break;
    // The text is parsed into a temporary first, so a null or malformed string leaves both the
    // numbers and the stored text as they were. On success both change under one lock and keep
    // describing the same rectangle.
    case PropRectangle: {
      const char* text = g_value_get_string(value);
      Rectangle r{};
      if (ParseRectangle(text, r)) {
        self->rectangle = r;
        g_free(self->rectangleText);
        self->rectangleText = g_strdup(text);
      } else {
        GST_OBJECT_UNLOCK(self);
        g_warning(
            "foldfx: rectangle \"%s\" is not four fractions left,top,width,height; "
            "keeping \"%s\"",
            text != nullptr ? text : "", self->rectangleText);
        return;
      }
      break;
    }
    // GObject fits values to the installed spec before this runs, so duration is at least 1 and
    // fits an int32_t.
    case PropDuration: self->duration = g_value_get_uint(value); break;
    case PropPosition: self->position = g_value_get_double(value); break;
    case PropOffset: self->offset = g_value_get_int64(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
  }
  GST_OBJECT_UNLOCK(self);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  GstFoldfx* self = Self(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
    case PropFold: g_value_set_enum(value, self->fold); break;
    case PropShade: g_value_set_enum(value, self->shade); break;
    // The value takes its own copy of the string, so a later SetProperty can free the stored one.
    case PropRectangle: g_value_set_string(value, self->rectangleText); break;
    case PropDuration: g_value_set_uint(value, self->duration); break;
    case PropPosition: g_value_set_double(value, self->position); break;
    case PropOffset: g_value_set_int64(value, self->offset); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
  }
  GST_OBJECT_UNLOCK(self);
}

// The parent's finalize must come last, since the instance's fields may not be touched after it.
void Finalize(GObject* object) {
  g_free(Self(object)->rectangleText);
  G_OBJECT_CLASS(gst_foldfx_parent_class)->finalize(object);
}

gboolean PluginInit(GstPlugin* plugin) {
  // GST_RANK_NONE keeps automatic plugging from choosing this element; a pipeline has to name it.
  return gst_element_register(plugin, "foldfx", GST_RANK_NONE, gst_foldfx_get_type());
}

}  // namespace

extern "C" {

// Registers the enum type on first use. The once guard lets several threads call this and still
// register it a single time.
GType SideEnumType(void) {
  static GType type = 0;
  // GObject keeps a pointer to this table instead of copying it, so it must be static. The
  // all-null entry marks its end.
  static const GEnumValue kSides[] = {
      {FOLDFX_TOP, "top", "top"},
      {FOLDFX_RIGHT, "right", "right"},
      {FOLDFX_BOTTOM, "bottom", "bottom"},
      {FOLDFX_LEFT, "left", "left"},
      {0, nullptr, nullptr},
  };
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, g_enum_register_static("GstFoldfxSide", kSides));
  return type;
}

static void gst_foldfx_class_init(GstFoldfxClass* klass) {
  GObjectClass* object = G_OBJECT_CLASS(klass);
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  GstAggregatorClass* aggregator = GST_AGGREGATOR_CLASS(klass);
  GstVideoAggregatorClass* video = GST_VIDEO_AGGREGATOR_CLASS(klass);
  // The accessors must be set before any property is installed, as GObject refuses a readable or
  // writable property without them.
  object->set_property = SetProperty;
  object->get_property = GetProperty;
  object->finalize = Finalize;
  const auto flags =
      static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_CONTROLLABLE);
  g_object_class_install_property(
      object, PropFold,
      g_param_spec_enum("fold", "Fold side", "The half of the rectangle that folds first",
                        SideEnumType(), kDefaultFold, flags));
  g_object_class_install_property(
      object, PropShade,
      g_param_spec_enum("shade", "Shade side",
                        "The shade side: equal to fold, opposite it or adjacent picks the shading",
                        SideEnumType(), kDefaultShade, flags));
  g_object_class_install_property(
      object, PropRectangle,
      g_param_spec_string("rectangle", "Rectangle",
                          "left,top,width,height as fractions of the frame, each clamped to 0..1; "
                          "outside it the frame shows sink_1",
                          kDefaultRectangle, flags));
  g_object_class_install_property(
      object, PropDuration,
      g_param_spec_uint("duration", "Duration", "The transition's duration d in milliseconds", 1,
                        G_MAXINT32, 1000, flags));
  // The range admits every value from -1 to 1, and FrameTime tests only for position >= 0, so -0.5
  // follows the running time just as -1 does.
  g_object_class_install_property(
      object, PropPosition,
      g_param_spec_double("position", "Position",
                          "Progress 0..1, the frame shown being t = round(position * duration); "
                          "-1 lets t follow the running time",
                          -1.0, 1.0, -1.0, flags));
  g_object_class_install_property(
      object, PropOffset,
      g_param_spec_int64("offset", "Offset",
                         "Running time (ns) at which t = 0 when position is -1; -1 counts from the "
                         "first frame the element outputs",
                         -1, G_MAXINT64, kFollowFirstFrame, flags));

  // The pad type matters: InputPads casts the sink pads to GstVideoAggregatorPad, and their caps
  // and prepared frames live there.
  gst_element_class_add_static_pad_template_with_gtype(element, &kSinkTemplate,
                                                       GST_TYPE_VIDEO_AGGREGATOR_PAD);
  gst_element_class_add_static_pad_template_with_gtype(element, &kSrcTemplate,
                                                       GST_TYPE_AGGREGATOR_PAD);
  gst_element_class_set_static_metadata(
      element, "foldfx", "Filter/Editor/Video/Compositor",
      "Fold transition from sink_0 to sink_1: one half of a rectangle folds away toward its "
      "centre line, then the new picture unfolds from it; RGB, BGR and 4-byte formats as they are",
      "foldfx");
  element->request_new_pad = RequestNewPad;
  aggregator->start = Start;
  video->update_caps = UpdateCaps;
  video->aggregate_frames = AggregateFrames;
  gst_type_mark_as_plugin_api(SideEnumType(), static_cast<GstPluginAPIFlags>(0));
}

// The specs' defaults are not applied to new instances, as the properties are not construct
// properties. Each value here must therefore repeat its spec's default.
static void gst_foldfx_init(GstFoldfx* self) {
  self->fold = kDefaultFold;
  self->shade = kDefaultShade;
  // Parsing the default text, rather than repeating its numbers, keeps the rectangle and
  // rectangleText in step.
  ParseRectangle(kDefaultRectangle, self->rectangle);
  self->rectangleText = g_strdup(kDefaultRectangle);
  self->duration = 1000;
  self->position = -1.0;
  self->offset = kFollowFirstFrame;
  self->firstRunningTime = GST_CLOCK_TIME_NONE;
}

}  // extern "C"

// GST_PLUGIN_DEFINE reads PACKAGE as the plug-in's source package, so it must be defined before
// the macro is used.
#define PACKAGE "foldfx"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, foldfx,
                  "The fold transition as a video aggregator", PluginInit, FOLDFX_VERSION_STRING,
                  "unknown", "foldfx", "foldfx source tree")
