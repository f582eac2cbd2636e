! One row of the honest speed table, run by gfortran's library:
! honest_gfortran ROW N DATA FILE, the same rows and data as
! honest_kestrin.cpp.  A file row is timed from OPEN to CLOSE with the
! program's own clock; prints "ns=<elapsed> check=<value>" (and, for the
! thread rows, "slowest=<CPU ns of the busiest thread>").  Built with
! -fopenmp for the thread rows.
program honest
  use iso_c_binding, only: c_int, c_long
  use omp_lib, only: omp_get_thread_num
  implicit none
  type, bind(C) :: timespec
    integer(c_long) :: sec, nsec
  end type
  interface
    integer(c_int) function clock_gettime(clock, ts) bind(C, name='clock_gettime')
      import :: c_int, timespec
      integer(c_int), value :: clock
      type(timespec) :: ts
    end function
  end interface
  ! Linux's CLOCK_THREAD_CPUTIME_ID.
  integer(c_int), parameter :: thread_cpu_clock = 3
  integer(8) :: used(0:7), c0
  integer(8) :: n, i, t0, t1, rate, check, mixed, part
  integer :: d, u, j, t, nt
  character(len=64) :: row
  character(len=4096) :: arg, data, path, name
  real(8), allocatable :: x(:), y(:), v(:)
  integer(4), allocatable :: k(:)
  character(len=12), allocatable :: lines(:)
  character(len=20) :: line
  real(8) :: r, v3(3)
  integer(4) :: m
  real(8) :: s0, s1, s2, s3, s4, s5, s6, s7, s8, s9
  real(8) :: a0(1000), a1(1000), a2(1000), a3(1000), a4(1000), a5(1000), a6(1000), a7(1000), a8(1000), a9(1000)
  namelist /grid/ s0, a0, s1, a1, s2, a2, s3, a3, s4, a4, s5, a5, s6, a6, s7, a7, s8, a8, s9, a9
  call get_command_argument(1, row)
  call get_command_argument(2, arg)
  read (arg, *) n
  call get_command_argument(3, data)
  call get_command_argument(4, path)
  allocate (x(n), y(n), k(n))
  open (newunit=d, file=trim(data), access='stream', form='unformatted', status='old')
  read (d) x
  read (d) y
  read (d) k
  close (d)
  if (row == 'r_internal_i12') then
    allocate (lines(n))
    do i = 1, n
      write (lines(i), '(I12)') k(i)
    end do
  end if
  s0 = 0; s1 = 0; s2 = 0; s3 = 0; s4 = 0; s5 = 0; s6 = 0; s7 = 0; s8 = 0; s9 = 0
  a0 = 0; a1 = 0; a2 = 0; a3 = 0; a4 = 0; a5 = 0; a6 = 0; a7 = 0; a8 = 0; a9 = 0
  if (row == 'w_nml') then
    ! s_k = y(k), a_k(j) = x(k * 1000 + j), wrapping round n
    s0 = y(mod(0, n) + 1); s1 = y(mod(1, n) + 1); s2 = y(mod(2, n) + 1); s3 = y(mod(3, n) + 1)
    s4 = y(mod(4, n) + 1); s5 = y(mod(5, n) + 1); s6 = y(mod(6, n) + 1); s7 = y(mod(7, n) + 1)
    s8 = y(mod(8, n) + 1); s9 = y(mod(9, n) + 1)
    do i = 1, 1000
      a0(i) = x(mod(i - 1, n) + 1); a1(i) = x(mod(1000 + i - 1, n) + 1)
      a2(i) = x(mod(2000 + i - 1, n) + 1); a3(i) = x(mod(3000 + i - 1, n) + 1)
      a4(i) = x(mod(4000 + i - 1, n) + 1); a5(i) = x(mod(5000 + i - 1, n) + 1)
      a6(i) = x(mod(6000 + i - 1, n) + 1); a7(i) = x(mod(7000 + i - 1, n) + 1)
      a8(i) = x(mod(8000 + i - 1, n) + 1); a9(i) = x(mod(9000 + i - 1, n) + 1)
    end do
  end if
  check = 0
  u = 21
  call system_clock(t0, rate)
  select case (row)
  case ('w_i12')
    open (u, file=trim(path), status='replace')
    do i = 1, n
      write (u, '(I12)') k(i)
    end do
    close (u)
  case ('w_f20')
    open (u, file=trim(path), status='replace')
    do i = 1, n
      write (u, '(F20.6)') y(i)
    end do
    close (u)
  case ('w_es')
    open (u, file=trim(path), status='replace')
    do i = 1, n
      write (u, '(ES24.16)') x(i)
    end do
    close (u)
  case ('w_es_array')
    open (u, file=trim(path), status='replace')
    write (u, '(ES24.16)') x
    close (u)
  case ('w_list')
    open (u, file=trim(path), status='replace')
    do i = 1, n
      write (u, *) x(i)
    end do
    close (u)
  case ('w_internal_i20')
    do i = 1, n
      write (line, '(I20)') k(i)
      check = check + ichar(line(20:20))
    end do
  case ('r_es')
    open (u, file=trim(path), status='old')
    do i = 1, n
      read (u, '(ES24.16)') r
      check = ieor(check, ishftc(transfer(r, 0_8), int(mod(i - 1, 64_8))))
    end do
    close (u)
  case ('r_list')
    open (u, file=trim(path), status='old')
    do i = 1, n
      read (u, *) r
      check = ieor(check, ishftc(transfer(r, 0_8), int(mod(i - 1, 64_8))))
    end do
    close (u)
  case ('r_i12')
    open (u, file=trim(path), status='old')
    do i = 1, n
      read (u, '(I12)') m
      check = check + int(m, 8) * (mod(i - 1, 7_8) + 1)
    end do
    close (u)
  case ('r_internal_i12')
    do i = 1, n
      read (lines(i), '(I12)') m
      check = check + int(m, 8) * (mod(i - 1, 7_8) + 1)
    end do
  case ('r_list3')
    open (u, file=trim(path), status='old')
    do i = 1, n / 3
      read (u, *) v3
      do j = 1, 3
        check = ieor(check, ishftc(transfer(v3(j), 0_8), int(mod(3 * (i - 1) + j - 1, 64_8))))
      end do
    end do
    close (u)
  case ('r_list_array')
    allocate (v(n))
    open (u, file=trim(path), status='old')
    read (u, *) v
    close (u)
    do i = 1, n
      check = ieor(check, ishftc(transfer(v(i), 0_8), int(mod(i - 1, 64_8))))
    end do
  case ('w_nml')
    open (u, file=trim(path), status='replace')
    do i = 1, max(1_8, n / 10000)
      write (u, nml=grid)
    end do
    close (u)
  case ('r_nml')
    open (u, file=trim(path), status='old')
    do i = 1, max(1_8, n / 10000)
      read (u, nml=grid)
    end do
    close (u)
    mixed = 0
    call mix([s0]); call mix(a0); call mix([s1]); call mix(a1); call mix([s2]); call mix(a2)
    call mix([s3]); call mix(a3); call mix([s4]); call mix(a4); call mix([s5]); call mix(a5)
    call mix([s6]); call mix(a6); call mix([s7]); call mix(a7); call mix([s8]); call mix(a8)
    call mix([s9]); call mix(a9)
  case ('w_es_t1_null', 'w_es_t8_null', 'w_es_t1_file', 'w_es_t8_file')
    ! Part t of the values to unit 40 + t, opened and closed by its thread.
    nt = 1
    if (row(7:7) == '8') nt = 8
    part = n / 8
    used = 0
    !$omp parallel do num_threads(nt) private(u, i, name, c0) schedule(static, 1)
    do t = 0, 7
      c0 = thread_cpu_ns()
      u = 40 + t
      if (row(9:12) == 'null') then
        open (u, file='/dev/null', status='unknown')
      else
        write (name, '(A,".",I0)') trim(path), t
        open (u, file=trim(name), status='replace')
      end if
      do i = t * part + 1, (t + 1) * part
        write (u, '(ES24.16)') x(i)
      end do
      close (u)
      used(omp_get_thread_num()) = used(omp_get_thread_num()) + (thread_cpu_ns() - c0)
    end do
    !$omp end parallel do
  case ('uf_w')
    open (u, file=trim(path), status='replace', form='unformatted')
    do i = 1, n
      write (u) x(i)
    end do
    close (u)
  case ('uf_r')
    open (u, file=trim(path), status='old', form='unformatted')
    do i = 1, n
      read (u) r
      check = ieor(check, ishftc(transfer(r, 0_8), int(mod(i - 1, 64_8))))
    end do
    close (u)
  case default
    write (0, *) 'unknown row ', trim(row)
    stop 2
  end select
  call system_clock(t1)
  if (row(1:6) == 'w_es_t') then
    write (*, '(A,I0,A,I0,A,I0)') 'ns=', (t1 - t0) * (1000000000_8 / rate), ' check=', check, &
        ' slowest=', maxval(used)
  else
    write (*, '(A,I0,A,I0)') 'ns=', (t1 - t0) * (1000000000_8 / rate), ' check=', check
  end if
contains
  ! The calling thread's CPU time, as honest_kestrin's busiest-thread figure.
  integer(8) function thread_cpu_ns()
    type(timespec) :: ts
    if (clock_gettime(thread_cpu_clock, ts) /= 0) ts = timespec(0, 0)
    thread_cpu_ns = ts%sec * 1000000000_8 + ts%nsec
  end function
  ! The namelist READ's values in group order, as honest_kestrin sums them.
  subroutine mix(v)
    real(8), intent(in) :: v(:)
    integer :: jj
    do jj = 1, size(v)
      check = ieor(check, ishftc(transfer(v(jj), 0_8), int(mod(mixed, 64_8))))
      mixed = mixed + 1
    end do
  end subroutine mix
end program honest
