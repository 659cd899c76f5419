#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets, in the byte layouts their sources describe.

Run from anywhere: python3 fuzz/corpus/make_seeds.py. It rewrites only the seeds it names, so
reproducers kept beside them stay.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def u16(v):
    return struct.pack('<H', v & 0xffff)


def u32(v):
    return struct.pack('<I', v & 0xffffffff)


def write(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


# Shared choices (fuzz_choices.h).
def side(n):
    """A window side of n pixels: one byte up to 32, two bytes above."""
    k, low = divmod(n - 1, 32)
    assert 0 <= k <= 10
    return bytes([low]) if k == 0 else bytes([0xE0 | low, k])


def rect_inside(left, width, top, height):
    return bytes([0]) + u16(left) + u16(width) + u16(top) + u16(height)


def rect_raw(left, top, width, height):
    # Every field taken as it is (extent kind 3 for all four).
    return bytes([0xFD]) + u32(left) + u32(top) + u32(width) + u32(height)


def duration(v):
    if 1 <= v <= 64:
        return bytes([0, v - 1])
    if 1 <= v <= 65536:
        return bytes([3]) + u16(v - 1)
    return bytes([7]) + u32(v)


def params_seeds():
    def header(flags=0, kinds=0x3c, count=8, preset=0):
        return bytes([flags, kinds, count, preset])

    cases = {
        'full': b'top,left,0,0,640,480',
        'odd_sizes': b'bottom,right,100,50,201,121',
        'negative': b'right,left,-5,-7,3,3',
        'extra_tokens': b'left,left,10,20,30,40,50,60',
        'capitals': b'Left,TOP,1,2,3,4',
        'blank_word': b'top, bottom,0,0,8,8',
        'empty_tokens': b'right,,1,,3,4',
        'trailing_comma': b'left,top,10,20,30,',
        'short': b'left,top,10,20,30',
        'one_word': b'bottom',
        'empty': b'',
        'only_commas': b',,,,,,,,',
        'word31': b'a' * 31 + b',left,1,2,3,4',
        'word32': b'b' * 32 + b',left,1,2,3,4',
        'word1000': b'c' * 1000 + b',' + b'd' * 40 + b',1,2,3,4',
        'wrap_left': b'top,top,2147483647,0,1,1',
        'wrap_min': b'left,right,-2147483648,-2147483648,-1,-1',
        'int_overflow': b'top,top,4294967338,2147483648,99999999999,--42',
        'high_bytes': b'top,top,\x80,\xff1,+7, 7',
        'embedded_nul': b'top,le\x00ft,1,2,3,4',
        'mixed_kinds': b'12,34,56,,78',
    }
    for name, text in cases.items():
        write('fuzz_params', name, header() + text)
    write('fuzz_params', 'null_string', header(flags=1))
    write('fuzz_params', 'mixed_reads', header(flags=2, kinds=0xa5, count=15) + b'12,,x,-,right,left,7')


def fast_seeds():
    def times(*ts):
        out = bytes([len(ts) - 1])
        for how, arg in ts:
            if how in (0, 7):
                out += bytes([how]) + u32(arg)
            elif how in (5, 6):
                out += bytes([how, arg])
            else:
                out += bytes([how])
        return out

    def case(name, w, h, fold, shade, rect, dur, kinds, seed, ts):
        write('fuzz_fast_vs_reference', name,
              side(w) + side(h) + bytes([fold | (shade << 2)]) + rect + duration(dur) +
              bytes([kinds]) + u32(seed) + ts)

    # Elapsed-time kinds: 0 any of 0..d, 3 zero, 4 d, 5 h - 1 + k, 6 d - k, 7 raw.
    case('top_inside', 16, 12, 0, 2, rect_inside(2, 12, 1, 10), 40, 0, 1, times((3, 0), (5, 0), (5, 2), (4, 0)))
    case('right_inside', 31, 17, 1, 1, rect_inside(3, 27, 0, 17), 17, 0x10, 7, times((0, 5), (0, 11), (6, 1), (4, 0)))
    case('bottom_adjacent', 24, 31, 2, 1, rect_inside(0, 24, 0, 31), 400, 3, 9, times((0, 199), (0, 201), (0, 1), (0, 399)))
    case('left_odd', 7, 5, 3, 0, rect_inside(1, 5, 1, 3), 1, 1, 3, times((4, 0), (3, 0)))
    case('d2', 9, 9, 0, 0, rect_inside(0, 9, 0, 9), 2, 2, 4, times((3, 0), (0, 1), (4, 0)))
    case('big_window', 300, 200, 0, 1, rect_inside(20, 260, 10, 180), 1000, 0, 11, times((0, 497), (0, 503), (0, 250)))
    case('big_columns', 257, 65, 3, 2, rect_inside(1, 255, 3, 60), 333, 0x13, 12, times((0, 100), (0, 300)))
    case('across_edges', 20, 20, 1, 3, rect_raw(-7, -3, 30, 27), 60, 0, 5, times((0, 10), (0, 45)))
    case('wrap_sum', 10, 10, 0, 0, rect_raw(2147483647, 0, 1, 10), 10, 0, 6, times((0, 3), (0, 8)))
    case('far_outside', 10, 10, 2, 1, rect_raw(-2147483648, -2147483648, 2147483647, 2147483647), 50, 1, 8, times((0, 10), (0, 40)))
    case('negative_extent', 12, 12, 1, 0, rect_raw(10, 10, -8, -9), 20, 0, 2, times((0, 5), (0, 15)))
    case('long_duration', 16, 16, 0, 2, rect_inside(0, 16, 0, 16), 2147483647, 1, 13, times((0, 1073741822), (0, 1073741824), (0, 2147483647)))
    case('no_frames', 8, 8, 0, 0, rect_inside(0, 8, 0, 8), -1, 0, 14, times((7, 0), (7, 0x80000000)))
    case('one_pixel', 1, 1, 0, 0, rect_inside(0, 1, 0, 1), 3, 1, 15, times((3, 0), (4, 0)))


def effect_seeds():
    step = lambda k: bytes([8 * k])                  # k ms on (0 to 3)
    jump = lambda v: bytes([2]) + u16(v - 1)         # v ms on
    back = lambda k: bytes([3 + 8 * (k - 1)])        # k ms back
    at_h = lambda off: bytes([4 + 8 * (off + 1)])    # start + h + off, off in -1..1
    at_d = lambda off: bytes([5 + 8 * (-off)])       # start + d + off, off in -1..0
    negative = lambda k: bytes([7, k])               # start + 2^31 + k: elapsed time negative

    def clock(start, *reads, wrap=False):
        head = bytes([1, 0xFF - (start & 0xff)]) if wrap else bytes([0]) + u32(start)
        return head + bytes([len(reads)]) + b''.join(reads)

    def case(name, flags=0, w=16, h=12, undrawable=None, fail=0, stop=0, sides=0x8,
             params=None, raw=None, dur=20, seed=1, clk=None):
        data = bytes([flags])
        data += bytes([undrawable]) if flags & 1 else side(w) + side(h)
        data += bytes([fail, stop, sides])
        if flags & 32:
            assert len(raw) < 48
            data += bytes([len(raw)]) + raw
        else:
            data += params if params is not None else rect_inside(0, 16, 0, 12)
        data += duration(dur) + u32(seed) + clk
        write('fuzz_effect', name, data)

    steps = [step(1)] * 22
    case('steady', clk=clock(1000, *steps))
    case('stop_second', stop=2, clk=clock(5, *steps))
    case('no_do_events', flags=4, clk=clock(5, *[step(2)] * 11))
    case('no_window_size', flags=2, clk=clock(5, *steps))
    case('null_pictures', flags=8 | 16, clk=clock(5, *steps))
    case('null_params', flags=64 | 128, clk=clock(5, step(1), at_h(0), at_d(0)))
    for i in (0, 1, 2, 5, 9, 10, 12, 13, 15):
        case('undrawable_%d' % i, flags=1, undrawable=i, clk=clock(5, *steps))
    case('fail_first', fail=1, clk=clock(5, *steps))
    case('fail_second', fail=2, clk=clock(5, *steps))
    case('d_int_max_missed', dur=2147483647, clk=clock(100, step(1), jump(60000), negative(0), step(1)))
    case('d_int_max_reaches_negative', dur=2147483647, sides=0x1, clk=clock(7, step(1), step(1), negative(3)))
    for v in (0, -1, -2147483648):
        case('d_%d' % v, dur=v, clk=clock(5, *steps))
    case('d1', dur=1, clk=clock(5, step(0), step(1), step(1)))
    case('d2', dur=2, clk=clock(5, step(1), step(1), step(1)))
    case('clock_back', clk=clock(50, step(3), step(3), back(2), back(10), step(1), at_h(-1), at_h(0),
                                 at_h(1), at_d(-1), at_d(0)))
    case('clock_wraps', clk=clock(0xF8, step(3), step(3), step(3), step(3), at_d(0), wrap=True))
    case('clock_stalls', clk=clock(9, step(0), step(0), step(1), step(0), step(1), jump(100)))
    case('only_commas', flags=32, raw=b',,,,,,,,,,', clk=clock(5, *steps))
    case('long_word', flags=32, raw=b'x' * 35 + b',top,1,1', dur=20, clk=clock(5, *steps))
    case('wrap_rect', params=rect_raw(2147483647, 0, 1, 12), sides=0x5, clk=clock(5, *steps))
    case('outside_rect', params=rect_raw(-20, -30, 100, 100), sides=0x6, clk=clock(5, *steps))
    case('big_window', w=300, h=200, params=rect_inside(10, 280, 5, 190), sides=0x3, dur=40,
         clk=clock(5, step(3), step(3), at_h(-1), at_h(1), step(3), at_d(0)))
    case('one_pixel', w=1, h=1, params=rect_inside(0, 1, 0, 1), dur=3, clk=clock(5, step(1), step(1), step(1)))


def frame_api_seeds():
    def time(how, arg=0):
        if how in (0, 1, 2, 7):
            return bytes([how]) + u32(arg)
        if how in (5, 6):
            return bytes([how, arg])
        return bytes([how])

    def layout(bottom_up, padding):
        return bytes([bottom_up | (padding << 1)])

    def case(name, w, h, fold, shade, rect, dur, t, layouts, swap, fills=(0, 0)):
        write('fuzz_frame_api', name,
              side(w) + side(h) + bytes([fold, shade]) + rect + duration(dur) + t +
              b''.join(layout(*l) for l in layouts) + bytes([swap]) + bytes(fills))

    plugin = [(1, 0), (1, 0), (1, 0)]
    case('plugin_layout', 13, 9, 0, 2, rect_inside(1, 11, 1, 7), 40, time(0, 7), [(1, 1)] * 3, 0)
    case('top_down_rgb', 31, 17, 1, 3, rect_inside(3, 27, 0, 17), 41, time(5, 2),
         [(0, 0), (0, 0), (0, 0)], 1, (3, 0))
    case('mixed_orders_padded', 40, 23, 3, 0, rect_raw(-5, -3, 50, 30), 100, time(0, 77),
         [(1, 15), (0, 4), (1, 9)], 0, (0, 1))
    case('wide_columns', 257, 20, 3, 1, rect_inside(0, 257, 0, 20), 333, time(0, 100),
         [(0, 1), (1, 0), (0, 2)], 1)
    case('outside_only', 16, 12, 2, 2, rect_raw(100, 100, 5, 5), 10, time(4),
         [(0, 3), (0, 0), (1, 1)], 0)
    case('time_past_end', 8, 8, 0, 0, rect_inside(0, 8, 0, 8), 20, time(7, 21), plugin, 0)
    case('no_duration', 8, 8, 0, 0, rect_inside(0, 8, 0, 8), 0, time(3), plugin, 0)


if __name__ == '__main__':
    params_seeds()
    fast_seeds()
    effect_seeds()
    frame_api_seeds()
