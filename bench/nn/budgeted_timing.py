"""The timing loop the benchmark's peers share."""
import time

WARMUP = 3


def budgeted_times(prepare, run, runs, budget):
    """Milliseconds of `runs` calls of run(prepare()) after WARMUP untimed
    ones; prepare() makes the call's input outside the timed span.  Once
    `budget` seconds are spent, warm-up ends and no further run starts after
    the first timed one: a peer whose threads spin can take seconds per
    inference on a busy machine."""
    times, warm = [], 0
    begin = time.perf_counter()
    while len(times) < runs:
        spent = time.perf_counter() - begin > budget
        if spent and times:
            break
        data = prepare()
        t0 = time.perf_counter()
        run(data)
        t1 = time.perf_counter()
        if warm < WARMUP and not spent:
            warm += 1
        else:
            times.append((t1 - t0) * 1000.0)
    return times
