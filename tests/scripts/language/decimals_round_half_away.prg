* A number shown with fewer decimals than it has is rounded half away from
* zero, as xBase shows it: 0.125 with two decimals is 0.13, and 2.675 (a
* little less in binary) is 2.68.
? 1 / 8, -1 / 8, 3 / 8, 10.7 / 4, -1 / 1000
? 2.5 * 1.0, 0.05 * 0.1
