? v_random(0, 1), V_RANDOM(), V_RANDOM(10) < 10
